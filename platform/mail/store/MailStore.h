#pragma once

#include "platform/mail/store/AttachmentIntake.h"
#include "platform/mail/store/ImapFolderMark.h"
#include "platform/mail/store/OutboxQueue.h"
#include "platform/mail/store/SendoutEntry.h"
#include "platform/mail/store/SentCopy.h"
#include "platform/mail/store/StoredItem.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class SqliteConnection;

// Thrown by MailStore when the mailbox cannot do what was asked.
class MailStoreError : public std::runtime_error {
public:
    enum class Cause {
        Refused, // what was asked cannot be done: an item that no longer exists, a missing folder
        Failed,  // the mailbox itself failed: busy past its wait, full, an I/O error, damage
    };
    explicit MailStoreError(const QString& message, Cause cause = Cause::Refused)
        : std::runtime_error(message.toStdString()), m_cause(cause) {}
    // A failed mailbox may take the same change later; a refused change never.
    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

// The mailbox: one SQLite file with the default folders and their mail
// items. Every change is one transaction, so a crash never leaves a
// half-written item. One MailStore is one connection and belongs to one
// thread; other threads open their own on the same file.
class MailStore : public OutboxQueue {
public:
    // Numbers of the folders every mailbox holds.
    enum Folder : qint16 {
        DeletedItems = 3,
        Outbox = 4,
        SentItems = 5,
        Inbox = 6,
        Drafts = 16,
    };

    struct FolderInfo {
        qint16 number = 0;
        QString name;
        int count = 0;
    };

    struct OutboxState {
        int waiting = 0;
        QString lastError;     // of the most recent failed attempt, if any
        QDateTime nextAttempt; // earliest retry of an item that failed, if any
    };

    static constexpr int SchemaVersion = 7;
    static constexpr quint32 ApplicationId = 0x4c4c4d42; // "LLMB"

    // $XDG_DATA_HOME/letterloom/mailbox.pst (~/.local/share when unset).
    static QString defaultPath();

    // Opens the mailbox at path and brings its schema up to date. A missing
    // file (or an empty one) becomes a new mailbox, readable by the user
    // alone. A file that is not a mailbox, or a damaged one, gives null and
    // the reason in error, and is left exactly as it was.
    static std::unique_ptr<MailStore> open(const QString& path, QString* error = nullptr);
    // The same for the delivery thread, whose commits are not synced (see
    // syncEachCommit).
    static std::unique_ptr<OutboxQueue> openOutbox(const QString& path, QString* error = nullptr);

    ~MailStore() override;
    MailStore(const MailStore&) = delete;
    MailStore& operator=(const MailStore&) = delete;

    const QString& path() const { return m_path; }

    // Every commit is synced to the disk by default, so a mail that Send put
    // in the Outbox survives a power cut. The delivery thread only records
    // what became of mails the server already took; its connection commits
    // without a sync of its own: such a commit is safe from a crash of the
    // program, and the next synced commit or checkpoint carries it to the
    // disk. Losing one to a power cut can only send a mail twice, never lose
    // one, and a sync per delivered mail would halve the delivery rate.
    void syncEachCommit(bool sync);
    // How long a change waits for another connection's write (a compaction,
    // a second copy of the program) before it fails; 10 s when opened.
    void setBusyTimeout(std::chrono::milliseconds timeout);
    // Lets this connection grow the file to at most pages pages, never less
    // than its present size: a change that needs more fails as if the disk
    // were full. Lets the tests make a full mailbox.
    void setPageLimit(qint64 pages);

    QList<FolderInfo> folders();
    bool hasFolder(qint16 folder);
    int count(qint16 folder);
    // The item at a position from 0 in the folder's stable order.
    std::optional<StoredItem> itemAt(qint16 folder, int index);
    QList<StoredItem> items(qint16 folder);
    std::optional<StoredItem> find(const QString& entryId);

    // Stores a new item (giving it its entry id and order) or the changed
    // content of a stored one. Fails when the stored item no longer exists.
    void save(StoredItem& item);
    // Saves the item and moves it to the folder in one transaction. An item
    // moved into the Outbox starts with a clean delivery state.
    void saveAndMove(StoredItem& item, qint16 folder);
    void remove(const QString& entryId);
    // Deletes every item of the folder; gives how many went.
    int emptyFolder(qint16 folder);
    // Gives the space of deleted items back to the file system.
    void compact();
    // What one item may carry in attachments when it is stored; none by
    // default. A change beyond them fails as refused.
    void setAttachmentLimits(int maxFiles, qint64 maxBytes);
    // SQLite's full integrity check; details holds its findings when it fails.
    bool integrityCheck(QString* details = nullptr);

    // The Outbox queue (see OutboxQueue).
    std::optional<StoredItem> nextDue(const QDateTime& now,
                                      const QStringList& except = {}) override;
    std::optional<QDateTime> earliestRetry(const QDateTime& now) override;
    void markDelivered(const QString& entryId, bool keep, const QDateTime& when,
                       const QString& reply = QString(),
                       const QByteArray& sentCopy = QByteArray()) override;
    void markDeferred(const QString& entryId, const QString& error, const QDateTime& when,
                      const QDateTime& next) override;
    void markUndeliverable(const QString& entryId, const QString& error, const QDateTime& when,
                           StoredItem report) override;
    void readContent(const QString& hash,
                     const std::function<void(QByteArrayView)>& piece) override;
    OutboxState outboxState();

    // The record of the sendouts (see SendoutEntry). The record is written
    // with the mail it describes: a row's entry in the transaction that
    // queues its mail, the mail's fate in the one that files it.
    //
    // Records the start; gives the entry its id and start time.
    qint64 beginSendout(SendoutEntry& entry);
    // Records the end, with the rows that were still to be written.
    void endSendout(qint64 id, SendoutEntry::Ending ending, qint64 rowsRead, qint64 alreadySent,
                    const QList<SendoutRowEntry>& lastRows = {});
    // Saves the item into the Outbox and records its row in one transaction,
    // with the rows before it that made no mail. row gets the item's entry
    // id, Message-ID and times.
    void queueForSendout(StoredItem& item, SendoutRowEntry& row,
                         const QList<SendoutRowEntry>& rowsBefore = {});
    void recordSendoutRows(const QList<SendoutRowEntry>& rows);
    QList<SendoutEntry> sendouts();
    std::optional<SendoutEntry> sendout(qint64 id);
    QList<SendoutRowEntry> sendoutRows(qint64 id);
    // The cell hashes of the rows that became mails in the sendout and the
    // sendouts it continues.
    QSet<QString> queuedRowHashes(qint64 id);

    // Copies of delivered mail for the Sent folder of the user's IMAP
    // account, in the order they were delivered (see markDelivered). The
    // first after the id given; 0 for the oldest.
    std::optional<SentCopy> nextSentCopy(qint64 after = 0);
    int sentCopiesWaiting();
    // The copy is in the Sent folder: it goes.
    void sentCopyFiled(qint64 id);

    // How far an IMAP folder of an account ("user@host") was looked through.
    std::optional<ImapFolderMark> imapFolderMark(const QString& account, const QString& folder);
    void setImapFolderMark(const QString& account, const QString& folder,
                           const ImapFolderMark& mark);

    // A bounce came back for a mail that went out: its row turns "bounced"
    // with the reason. Found by the mail's Message-ID (without <>) when the
    // report names one, else by the recipient, as the latest row sent to it
    // before the report. False when no sent row matches.
    bool markBounced(const QString& messageId, const QString& recipient, const QDateTime& reported,
                     const QString& reason);

private:
    MailStore(QString path, std::unique_ptr<SqliteConnection> connection);
    // With an intake, the item's attachment rows are written too.
    void insert(StoredItem& item, AttachmentIntake* intake = nullptr);
    void storeAndMove(StoredItem& item, qint16 folder, AttachmentIntake& intake);
    void update(StoredItem& item, AttachmentIntake* intake = nullptr);
    StoredItem withAttachments(StoredItem item);
    // Also sets the sent time when one is given.
    void moveStored(StoredItem& item, qint16 folder, const QDateTime& sent = QDateTime());
    qint64 nextOrder(qint16 folder);
    template <class F> auto guarded(const char* what, F&& work) -> decltype(work());

    QString m_path;
    std::unique_ptr<SqliteConnection> m_db;
    QSet<qint16> m_folderNumbers;
    QSet<qint64> m_runningSendouts; // begun on this connection and not ended
    AttachmentIntake::Limits m_attachmentLimits;
};
