#pragma once

#include "letter/SendoutRecord.h"

#include <QDateTime>
#include <QString>

// What the mailbox records of one sendout: how it was set up (its work, as
// the sendout described it: the receiver source never with a password), when
// it ran, how it ended and, counted from its rows, what became of them.
struct SendoutEntry : SendoutRecord::Work {
    // How a sendout ended. One without an end that no one runs any more was
    // cut off (a crash, a kill) and reads as Interrupted.
    enum class Ending { Running, Completed, Stopped, Failed, Interrupted };

    qint64 id = 0;
    QDateTime started;
    QDateTime ended;
    Ending ending = Ending::Running;
    // The earlier sendout this one continues, 0 for none.
    qint64 continues = 0;
    // The comparable address the sendout's mail went out from (empty without
    // an account): whose do-not-mail list a bounce of it adds to.
    QString sender;

    // Counts written when the sendout ends.
    qint64 rowsRead = 0;
    qint64 alreadySent = 0;
    // Counts read from its rows.
    qint64 queued = 0; // every row that became a mail, whatever became of it
    qint64 sent = 0;
    qint64 refused = 0;
    qint64 waiting = 0; // queued, or waiting for a retry
    qint64 skipped = 0;
    qint64 removed = 0;

    // Same source, same columns and same draft: a sendout that may be continued.
    bool sameWorkAs(const SendoutEntry& other) const;
    bool isUnfinished() const {
        return ending == Ending::Stopped || ending == Ending::Failed ||
               ending == Ending::Interrupted;
    }
};

// One row of a sendout's source (number, address, cells) and what became of it.
struct SendoutRowEntry : SendoutRecord::Row {
    enum class State {
        SkippedAddress,    // the address failed the check; no mail made
        SkippedSend,       // Send failed; the copy went to Deleted Items
        SkippedAttachment, // an attachment file could not be read (reply says which)
        Queued,            // in the Outbox
        Sent,              // the server took it
        Refused,           // the server refused it for good (reply says why)
        Waiting,           // a try failed; waits in the Outbox for the next one
        Removed,           // taken out of the Outbox before it went out
        Bounced,           // reported back as undeliverable after it went out
        SkippedDoNotMail,  // the address is on the sender's do-not-mail list (reply says why)
    };

    qint64 sendout = 0;
    State state = State::Queued;
    QString item;      // entry id of the mail it became
    QString messageId; // of that mail
    QString reply;     // the server's last reply
    QDateTime queued;
    QDateTime updated;

    bool becameMail() const { return !item.isEmpty(); }
    bool isFailed() const {
        return state == State::SkippedAddress || state == State::SkippedSend ||
               state == State::SkippedAttachment || state == State::Refused ||
               state == State::Bounced;
    }
    // The state as stored: short, stable words.
    static QString stateName(State state);
    static State stateFromName(const QString& name, bool* known = nullptr);
};
