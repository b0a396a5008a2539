#pragma once

#include <QDateTime>
#include <QString>

// What waits in the Outbox, as the mail window shows it.
struct OutboxState {
    int waiting = 0;
    QString lastError;     // of the most recent failed attempt, if any
    QDateTime nextAttempt; // earliest retry of an item that failed, if any
    // Items not tried yet that wait for a later start (a sendout that starts
    // later), and the earliest start among them.
    int scheduled = 0;
    QDateTime scheduledUntil;
};
