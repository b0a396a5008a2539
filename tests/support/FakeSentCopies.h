#pragma once

#include "platform/mail/store/SentCopies.h"

#include <QList>
#include <QString>

#include <mutex>

// Copies for the IMAP Sent folder kept in memory, for tests of the IMAP
// worker's logic; reading or filing can be made to fail as a mailbox that
// cannot be read or written. Safe to use from the worker's thread and the
// test's at once.
class FakeSentCopies : public SentCopies {
public:
    // Queues a copy as a delivery would; gives its id.
    qint64 add(const QString& messageId, const QByteArray& content);
    // Every later next() and count() fails with why; empty: they work again.
    void failReading(const QString& why);
    // Every later filed() fails with why, the copy staying; empty: it works again.
    void failFiling(const QString& why);
    // The ids of the copies filed, in order.
    QList<qint64> filedIds() const;

    std::optional<SentCopy> next(qint64 after = 0) override;
    int count() override;
    void filed(qint64 id) override;

private:
    mutable std::mutex m_mutex;
    QList<SentCopy> m_copies;
    QList<qint64> m_filed;
    QString m_readFailure;
    QString m_fileFailure;
    qint64 m_lastId = 0;
};
