#pragma once

#include "platform/mail/store/AttachmentIntake.h"
#include "platform/mail/store/SendoutEntry.h"
#include "platform/mail/store/StoredItem.h"

#include <QString>

#include <memory>

// A mail of a sendout on its way into the Outbox with the entry of its row:
// prepared when its row is read (SendoutLedger::prepareForSendout: its files
// checked and hashed, outside any transaction), written with its group
// (SendoutLedger::queueGroup).
struct SendoutMail {
    StoredItem item;
    SendoutRowEntry row;
    std::unique_ptr<AttachmentIntake> intake;
    // Set by queueGroup when the mailbox refused this mail (a file that
    // changed or went since it was hashed): nothing of it was written.
    QString refused;
};
