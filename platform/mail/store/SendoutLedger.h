#pragma once

#include "platform/mail/store/BounceMarks.h"
#include "platform/mail/store/SendoutEntry.h"
#include "platform/mail/store/SendoutMail.h"
#include "platform/mail/store/StoredItem.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

class AttachmentHashes;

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
    // A mail of a sendout made ready to be queued with its group: its files
    // checked and hashed (see AttachmentIntake), a file whose hash known
    // remembers not read again. Throws MailStoreError (Refused) for a file
    // it cannot take. Writes nothing.
    virtual SendoutMail prepareForSendout(StoredItem item, const SendoutRowEntry& row,
                                          AttachmentHashes* known) = 0;
    // Writes a group of a sendout in one transaction: the rows that made no
    // mail, and each mail into the Outbox with its row; a mail and its row
    // get the entry id, Message-ID and times they were stored with. A mail
    // the mailbox refuses (a file that changed since it was hashed) is left
    // out, its reason in its refused, and the others go in. Throws
    // MailStoreError when the transaction fails as a whole: then nothing of
    // the group was written, and the mails can be written again.
    virtual void queueGroup(std::vector<SendoutMail>& mails,
                            const QList<SendoutRowEntry>& rowsWithoutMail) = 0;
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
