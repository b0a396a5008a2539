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
// one. Every call is one transaction of its own (or a part of the one that
// fileTogether holds) and throws MailStoreError when the mailbox cannot do
// it (an item deleted meanwhile, a damaged file).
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
    // Who the server refused for good: the recipient it named (an address
    // as the envelope gave it) and the sender of the mail. Empty when the
    // refusal was of the message, not of a recipient.
    struct Refusal {
        QString recipient;
        QString sender;
    };
    // The server refused the item for good: to Sent Items, and the report
    // into the Inbox, together; a refused recipient joins the sender's
    // do-not-mail list in the same transaction.
    virtual void markUndeliverable(const QString& entryId, const QString& error,
                                   const QDateTime& when, StoredItem report,
                                   const Refusal& refusal = {}) = 0;
    // Runs filings (calls of markDelivered, markDeferred and
    // markUndeliverable) in one transaction, so outcomes that wait together
    // cost one commit. A filing that throws is undone alone; when filings
    // throws, or the transaction cannot commit, nothing of it is kept and
    // the exception goes on.
    virtual void fileTogether(const std::function<void()>& filings) { filings(); }
    // Hands the content of an attachment, named by its contentHash, to piece
    // in order, a piece at a time.
    virtual void readContent(const QString& hash,
                             const std::function<void(QByteArrayView)>& piece) = 0;
};
