#pragma once

#include "platform/mail/store/SendoutLedger.h"

#include <memory>

class ItemTable;
class RunningSendouts;
class SqliteConnection;

// The record of the sendouts over the mailbox's SQLite connection; the
// statements are SendoutLog's. Knows the sendouts begun and not ended on
// this connection and on the connections that share running with it: any
// other without an end reads as interrupted.
class MailStoreLedger : public SendoutLedger {
public:
    MailStoreLedger(SqliteConnection& db, ItemTable& table,
                    std::shared_ptr<RunningSendouts> running);

    qint64 beginSendout(SendoutEntry& entry) override;
    void endSendout(qint64 id, SendoutEntry::Ending ending, qint64 rowsRead, qint64 alreadySent,
                    const QList<SendoutRowEntry>& lastRows = {}) override;
    void queueForSendout(StoredItem& item, SendoutRowEntry& row,
                         const QList<SendoutRowEntry>& rowsBefore = {}) override;
    SendoutMail prepareForSendout(StoredItem item, const SendoutRowEntry& row,
                                  AttachmentHashes* known) override;
    void queueGroup(std::vector<SendoutMail>& mails,
                    const QList<SendoutRowEntry>& rowsWithoutMail) override;
    void recordSendoutRows(const QList<SendoutRowEntry>& rows) override;
    QList<SendoutEntry> sendouts() override;
    std::optional<SendoutEntry> sendout(qint64 id) override;
    QList<SendoutRowEntry> sendoutRows(qint64 id) override;
    QSet<QString> queuedRowHashes(qint64 id) override;
    int releaseWaiting(qint64 id) override;
    int removeWaiting(qint64 id) override;
    bool markBounced(const QString& messageId, const QString& recipient, const QDateTime& reported,
                     const QString& reason) override;

private:
    SqliteConnection& m_db;
    ItemTable& m_table;
    std::shared_ptr<RunningSendouts> m_running;
};
