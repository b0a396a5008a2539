#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class MailSession;
class QPushButton;
class QTreeWidget;

// The record of the sendouts: one line per sendout, the rows of the chosen
// one with their state and the server's reply, kept up to date while the
// mail is delivered; the two exports of the chosen sendout; and for its
// mails still in the Outbox (waiting for a later start or a retry), sending
// them now or removing them.
class SendoutsWindow : public QWidget {
    Q_OBJECT

public:
    explicit SendoutsWindow(std::shared_ptr<MailSession> session, QWidget* parent = nullptr);

    // Opens the window of the session, or brings it forward.
    static SendoutsWindow* open(const std::shared_ptr<MailSession>& session);

    // Reads the record again; keeps the sendout chosen.
    void refresh();
    void exportResults();
    void exportFailedRows();
    // The chosen sendout's mails in the Outbox are due at once.
    void sendWaitingNow();
    // The chosen sendout's mails in the Outbox go to Deleted Items unsent,
    // when the user agrees.
    void removeWaiting();

    // A file made from the record of the chosen sendout: the kind of file,
    // and how it is written to the path the user chooses.
    struct ExportFile {
        QString filter;
        QString suffix; // of the proposed name, "results.csv", ...
        std::function<bool(const QString& path, QString* error)> write;
    };

private:
    qint64 currentSendout() const;
    void showRows();
    // Asks where to write, writes the file whole or not at all, and says so.
    template <class Make> void exportTo(const QString& title, Make&& make);

    std::weak_ptr<MailSession> m_session;
    QTreeWidget* m_sendouts;
    QTreeWidget* m_rows;
    QPushButton* m_exportResults;
    QPushButton* m_exportFailed;
    QPushButton* m_sendNow;
    QPushButton* m_removeWaiting;
};
