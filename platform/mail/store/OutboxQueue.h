#pragma once

#include "platform/mail/store/MailStoreError.h"
#include "platform/mail/store/StoredItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <QByteArrayView>

#include <functional>
#include <optional>

// The Outbox as the delivery sees it: the items in the order they were
// queued, each due at its next attempt, and the filing of what became of
// one. Every call is one transaction of its own and throws MailStoreError
// when the mailbox cannot do it (an item deleted meanwhile, a damaged file).
class OutboxQueue {
public:
    virtual ~OutboxQueue() = default;

    // The first item in order that is due at now, passing over the items
    // with the entry ids in except (those being sent).
    virtual std::optional<StoredItem> nextDue(const QDateTime& now,
                                              const QStringList& except = {}) = 0;
    // The earliest retry time among the items not yet due.
    virtual std::optional<QDateTime> earliestRetry(const QDateTime& now) = 0;
    // The server accepted the item: to Sent Items, or gone when not kept.
    // reply is the server's answer, kept in the record of the sendout. A
    // sentCopy (the bytes the server took) waits in the same transaction to
    // be filed in the Sent folder of the user's IMAP account. The delivery
    // is counted for account (see deliveredSince).
    virtual void markDelivered(const QString& entryId, bool keep, const QDateTime& when,
                               const QString& reply = QString(),
                               const QByteArray& sentCopy = QByteArray(),
                               const QString& account = QString()) = 0;
    // How many mails the servers took for account since then, kept across
    // restarts (for two days at least).
    virtual qint64 deliveredSince(const QString& account, const QDateTime& since) = 0;
    // The item stays queued and is tried again at next.
    virtual void markDeferred(const QString& entryId, const QString& error, const QDateTime& when,
                              const QDateTime& next) = 0;
    // The server refused the item for good: to Sent Items, and the report
    // into the Inbox, together.
    virtual void markUndeliverable(const QString& entryId, const QString& error,
                                   const QDateTime& when, StoredItem report) = 0;
    // Hands the content of an attachment, named by its contentHash, to piece
    // in order, a piece at a time.
    virtual void readContent(const QString& hash,
                             const std::function<void(QByteArrayView)>& piece) = 0;
};
