#pragma once

#include "platform/mail/store/BounceMarks.h"
#include "platform/mail/store/SendoutEntry.h"
#include "platform/mail/store/StoredItem.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The record of the sendouts (see SendoutEntry): written with the mail it
// describes, a row's entry in the transaction that queues its mail; the
// mail's fate is written by the transaction that files it (OutboxQueue).
// Throws MailStoreError when the mailbox cannot do what was asked.
class SendoutLedger : public BounceMarks {
public:
    // Records the start; gives the entry its id and start time.
    virtual qint64 beginSendout(SendoutEntry& entry) = 0;
    // Records the end, with the rows that were still to be written.
    virtual void endSendout(qint64 id, SendoutEntry::Ending ending, qint64 rowsRead,
                            qint64 alreadySent, const QList<SendoutRowEntry>& lastRows = {}) = 0;
    // Saves the item into the Outbox and records its row in one transaction,
    // with the rows before it that made no mail. row gets the item's entry
    // id, Message-ID and times.
    virtual void queueForSendout(StoredItem& item, SendoutRowEntry& row,
                                 const QList<SendoutRowEntry>& rowsBefore = {}) = 0;
    virtual void recordSendoutRows(const QList<SendoutRowEntry>& rows) = 0;

    virtual QList<SendoutEntry> sendouts() = 0;
    virtual std::optional<SendoutEntry> sendout(qint64 id) = 0;
    virtual QList<SendoutRowEntry> sendoutRows(qint64 id) = 0;
    // The cell hashes of the rows that became mails in the sendout and the
    // sendouts it continues.
    virtual QSet<QString> queuedRowHashes(qint64 id) = 0;

    // The sendout's mails still in the Outbox, waiting for its start or for
    // a retry, are due at once. Gives how many.
    virtual int releaseWaiting(qint64 id) = 0;
    // The sendout's mails still in the Outbox go to Deleted Items unsent,
    // their rows "removed", in one transaction. Gives how many.
    virtual int removeWaiting(qint64 id) = 0;
};
