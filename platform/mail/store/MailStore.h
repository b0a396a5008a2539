#pragma once

#include "platform/mail/store/DoNotMailList.h"
#include "platform/mail/store/ImapFolderState.h"
#include "platform/mail/store/ImapStore.h"
#include "platform/mail/store/MailItems.h"
#include "platform/mail/store/MailStoreError.h"
#include "platform/mail/store/MailStoreSchema.h"
#include "platform/mail/store/OutboxQueue.h"
#include "platform/mail/store/SendoutLedger.h"
#include "platform/mail/store/SentCopies.h"

#include <QString>

#include <chrono>
#include <memory>

class ItemTable;
class MailStoreDoNotMail;
class MailStoreImapState;
class MailStoreItems;
class MailStoreLedger;
class MailStoreOutbox;
class MailStoreSentCopies;
class RunningSendouts;
class SqliteConnection;

// The mailbox: one SQLite file with the default folders (numbered as
// outlook::OlDefaultFolders) and their mail items. One MailStore is one
// connection and belongs to one thread; other threads open their own on the
// same file. It hands out its parts, each behind the narrow interface its
// users are given: the items and folders (MailItems), the record of the
// sendouts (SendoutLedger, with BounceMarks), the copies for the IMAP Sent
// folder (SentCopies), how far each IMAP folder was read (ImapFolderState)
// and the do-not-mail lists (DoNotMailList).
// It is the Outbox queue of the delivery itself (OutboxQueue), and the
// mailbox of the IMAP worker (ImapStore). Every change is one transaction,
// so a crash never leaves a half-written item.
class MailStore : public OutboxQueue, public ImapStore {
public:
    static constexpr int SchemaVersion = MailStoreSchema::kVersion;
    static constexpr quint32 ApplicationId = MailStoreSchema::kApplicationId;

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

    // What another thread of this program needs to open a connection of its
    // own to this mailbox: made on this connection's thread, opened on the
    // other (see open(const Sibling&)).
    struct Sibling {
        QString path;
        AttachmentIntake::Limits attachmentLimits;
        std::shared_ptr<RunningSendouts> running;
    };
    Sibling sibling() const;
    // Another connection to a mailbox this program has open and checked
    // already, so nothing is checked or upgraded again; it keeps the same
    // attachment limits, and a sendout that either connection runs reads as
    // running on both. Null, and the reason in error, when it cannot be opened.
    static std::unique_ptr<MailStore> open(const Sibling& sibling, QString* error = nullptr);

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
    // What one item may carry in attachments when it is stored (by the items
    // or by the record); none by default. A change beyond them fails as refused.
    void setAttachmentLimits(int maxFiles, qint64 maxBytes);
    // Gives the space of deleted items back to the file system.
    void compact();
    // SQLite's full integrity check; details holds its findings when it fails.
    bool integrityCheck(QString* details = nullptr);

    MailItems& items();
    SendoutLedger& ledger();
    SentCopies& sentCopies() override;
    ImapFolderState& imapState() override;
    // The record of the sendouts, as bounces reach it.
    BounceMarks& bounceMarks() override;
    DoNotMailList* doNotMail() override;
    // The do-not-mail lists and the key of the unsubscribe tokens.
    DoNotMailList& doNotMailList();

    // The Outbox queue (see OutboxQueue).
    std::optional<StoredItem> nextDue(const QDateTime& now,
                                      const QStringList& except = {}) override;
    std::optional<QDateTime> earliestRetry(const QDateTime& now) override;
    void markDelivered(const QString& entryId, bool keep, const QDateTime& when,
                       const QString& reply = QString(), const QByteArray& sentCopy = QByteArray(),
                       const QString& account = QString()) override;
    qint64 deliveredSince(const QString& account, const QDateTime& since) override;
    void markDeferred(const QString& entryId, const QString& error, const QDateTime& when,
                      const QDateTime& next) override;
    void markUndeliverable(const QString& entryId, const QString& error, const QDateTime& when,
                           StoredItem report, const Refusal& refusal = {}) override;
    void fileTogether(const std::function<void()>& filings) override;
    void readContent(const QString& hash,
                     const std::function<void(QByteArrayView)>& piece) override;

private:
    MailStore(QString path, std::unique_ptr<SqliteConnection> connection,
              std::shared_ptr<RunningSendouts> running);

    QString m_path;
    std::unique_ptr<SqliteConnection> m_db;
    std::shared_ptr<RunningSendouts> m_running;
    // The parts use the connection: declared after it, they go before it.
    std::unique_ptr<ItemTable> m_table;
    std::unique_ptr<MailStoreItems> m_items;
    std::unique_ptr<MailStoreOutbox> m_outbox;
    std::unique_ptr<MailStoreLedger> m_ledger;
    std::unique_ptr<MailStoreSentCopies> m_sentCopies;
    std::unique_ptr<MailStoreImapState> m_imapState;
    std::unique_ptr<MailStoreDoNotMail> m_doNotMail;
};
