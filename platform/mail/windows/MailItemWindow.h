#pragma once

#include <QDialog>

#include <memory>

class AttachmentList;
class OutlookMailItem;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTextBrowser;
class UnsubscribeSetting;

// The item window: recipient, subject, attachments and the HTML body, shown
// rendered and as editable source. A draft can be changed; on closing a changed draft the
// window asks whether to save it. Mail that was sent, queued or received is
// shown read-only. The sample of a sendout can be sent to the user as a test.
class MailItemWindow : public QDialog {
    Q_OBJECT

public:
    explicit MailItemWindow(std::shared_ptr<OutlookMailItem> item, QWidget* parent = nullptr);
    ~MailItemWindow() override;

    // Modal: returns when the user closed the window.
    static void showItem(std::shared_ptr<OutlookMailItem> item, bool modal);

    bool isChanged() const;
    // Writes the fields into the item and stores it; false (after telling
    // the user) when that fails.
    bool saveChanges();

public slots:
    void done(int result) override;

    // Asks for a file and attaches it to the draft.
    void attachFile();
    void removeAttachment(int row);
    // Sends the sample to the address typed beside the button, as a test.
    void sendToMe();

private:
    void renderBody();
    void showAttachments();

    std::shared_ptr<OutlookMailItem> m_item;
    QLineEdit* m_to;
    QLineEdit* m_subject;
    QTabWidget* m_tabs;
    QTextBrowser* m_rendered;
    QPlainTextEdit* m_source;
    AttachmentList* m_attachments;
    UnsubscribeSetting* m_unsubscribe = nullptr; // a draft's only
    QLineEdit* m_sendToMe = nullptr; // only for the sample of a sendout
    bool m_attachmentsChanged = false;
};
