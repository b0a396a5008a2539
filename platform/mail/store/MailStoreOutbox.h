#pragma once

#include "platform/mail/store/OutboxQueue.h"

class ItemTable;
class SqliteConnection;

// The Outbox queue over the mailbox's SQLite connection. Filing a mail also
// sets the state of the row it came from in the record of the sendouts, and
// keeps the copy for the IMAP Sent folder, in the same transaction; so does
// a refused recipient's entry on the do-not-mail list.
class MailStoreOutbox : public OutboxQueue {
public:
    MailStoreOutbox(SqliteConnection& db, ItemTable& table);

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
    // Puts a recipient the server refused for good on the sender's list.
    void listRefused(const QString& entryId, const QString& error, const QDateTime& when,
                     const Refusal& refusal);
    // Within the transaction that files a delivered mail.
    void noteDelivery(const QString& account, const QDateTime& when);

    SqliteConnection& m_db;
    ItemTable& m_table;
    // Inside fileTogether: each filing is a savepoint of its transaction.
    bool m_together = false;
};
