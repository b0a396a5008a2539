#pragma once

#include <QDateTime>
#include <QString>

// What the delivery worker reports about itself to the mail window.
struct DeliveryStatus {
    bool accountMissing = false;
    bool delivering = false; // a message is with the server right now
    bool cannotFile = false; // outcomes wait in memory until the mailbox can be written
    // The provider no longer accepts the account's sign-in: delivery waits
    // until the user signs in again (and wakes the worker).
    bool signInNeeded = false;
    QString lastError; // of the latest failed attempt; empty after a success
    QString problem;   // why the worker cannot run at all (mailbox, lock)
    // Set while the account's daily limit (dailyLimit mails) holds delivery:
    // when the next day starts.
    QDateTime dailyLimitUntil;
    int dailyLimit = 0;
};
