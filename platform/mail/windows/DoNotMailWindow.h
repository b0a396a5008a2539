#pragma once

#include <QWidget>

#include <memory>

class DoNotMailImport;
class MailSession;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// The do-not-mail list of the session's sender: the addresses no sendout
// mails unless told to, with why and since when. The search box filters the
// list and names the address that Add puts on it; Remove asks first; Import
// takes a CSV file in the background and Export writes one.
class DoNotMailWindow : public QWidget {
    Q_OBJECT

public:
    explicit DoNotMailWindow(std::shared_ptr<MailSession> session, QWidget* parent = nullptr);
    ~DoNotMailWindow() override;

    // Opens the window of the session, or brings it forward.
    static DoNotMailWindow* open(const std::shared_ptr<MailSession>& session);

    // Reads the list again, as the search box filters it.
    void refresh();
    void addAddress();
    void removeChosen();
    void importFile();
    void exportFile();
    // Whether an import is under way.
    bool isImporting() const;

    // At most this many entries are shown; the search finds the others.
    static constexpr int kShown = 2000;

private:
    QString sender() const;

    std::weak_ptr<MailSession> m_session;
    QLineEdit* m_search;
    QTreeWidget* m_list;
    QLabel* m_count;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_import;
    QPushButton* m_export;
    DoNotMailImport* m_importer;
};
