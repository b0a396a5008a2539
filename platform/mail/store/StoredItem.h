#pragma once

#include "letter/Letter.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

// One mail item as the mailbox holds it: a letter with its place in the
// mailbox, its times and, while it waits in the Outbox, its delivery state.
// An item with an empty entryId has not been stored yet.
struct StoredItem : Letter {
    QString entryId;
    qint16 folder = 0;
    qint64 order = 0; // position key inside the folder: one above its last at insert or move
    // Not stored. When set, only the local images with these src values are
    // taken in when the item enters the Outbox; any other stays as written
    // and is never read. A copy gets the images of the item it was copied
    // from, so a value merged into its HTML cannot make the mailbox read a
    // file and send it.
    std::optional<QSet<QString>> trustedImageSources;
    QString sender; // who the item is from; empty for the user's own mail
    QDateTime created;
    QDateTime modified;
    QDateTime sent; // when the item was handed to the server (or refused by it)

    // Delivery state while the item waits in the Outbox.
    int attempts = 0;
    QDateTime nextAttempt;
    QString lastError;

    bool isStored() const { return !entryId.isEmpty(); }
};
