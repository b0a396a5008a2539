#pragma once

#include "platform/mail/store/SentCopies.h"

class SqliteConnection;

// The copies waiting for the IMAP Sent folder, in the mailbox's table
// sent_copies; OutboxQueue::markDelivered adds them.
class MailStoreSentCopies : public SentCopies {
public:
    explicit MailStoreSentCopies(SqliteConnection& db);

    std::optional<SentCopy> next(qint64 after = 0) override;
    int count() override;
    void filed(qint64 id) override;

private:
    SqliteConnection& m_db;
};
