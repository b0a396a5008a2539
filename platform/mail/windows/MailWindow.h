#pragma once

#include "platform/mail/delivery/DeliveryWorker.h"
#include "platform/mail/imap/ImapWorker.h"
#include "platform/mail/store/OutboxState.h"
#include "platform/mail/windows/OutboxRun.h"

#include <QWidget>

#include <memory>

class AttachmentList;
class MailSession;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QTreeWidget;

// The mail window: the folders with their item counts, the items of the
// chosen folder with a rendered preview and its attachments, and the actions around a sendout
// (new draft, open, delete, empty Deleted Items, compact the mailbox, account
// settings, the record of the sendouts) with the Outbox's delivery state.
class MailWindow : public QWidget {
    Q_OBJECT

public:
    explicit MailWindow(std::shared_ptr<MailSession> session, QWidget* parent = nullptr);
    ~MailWindow() override;

    // Opens the window of the session (or brings it forward) on the folder.
    static MailWindow* showFolder(const std::shared_ptr<MailSession>& session, qint16 folder);

    void selectFolder(qint16 folder);
    qint16 currentFolder() const;
    // Reads the mailbox again; keeps the folder and the item chosen.
    void refresh();

    void newDraft();
    void openCurrentItem();
    void deleteCurrentItem();
    void emptyDeletedItems();
    void compactMailbox();
    void editAccount();
    // The record of the sendouts, in a window of its own.
    void showSendouts();
    // The sender's do-not-mail list, in a window of its own.
    void showDoNotMail();
    // Looks for bounces in the user's IMAP account now, in the background.
    void checkBounces();

    // "12 waiting, last error: ..." and alike.
    static QString outboxStateText(const OutboxState& outbox,
                                   const DeliveryWorker::Status* delivery);
    // The IMAP account's part of the status line: copies waiting for Sent,
    // the last look for bounces; empty without an IMAP account.
    static QString imapStateText(const ImapWorker::Status& imap);

private:
    // The parts of the window, in the order they take the focus.
    void createViews();
    QHBoxLayout* createTools();
    QWidget* createPanes();
    void showPreview();
    QString currentEntryId() const;
    template <class F> void guarded(F&& work);

    std::weak_ptr<MailSession> m_session;
    QListWidget* m_folders;
    QTreeWidget* m_items;
    QTextBrowser* m_preview;
    AttachmentList* m_previewAttachments;
    QLabel* m_outboxState;
    QLabel* m_imapState;
    // "3 of 10 sent" and a bar while a delivery run empties the Outbox.
    QLabel* m_outboxProgressText;
    QProgressBar* m_outboxProgress;
    QPushButton* m_signInAgain;
    OutboxRun m_outboxRun;
};
