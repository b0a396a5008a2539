#pragma once

#include "platform/mail/store/MailStoreError.h"
#include "platform/mail/store/SentCopy.h"

#include <optional>

// Copies of delivered mail waiting for the Sent folder of the user's IMAP
// account, in the order they were delivered (see OutboxQueue::markDelivered).
// Throws MailStoreError when the mailbox cannot do what was asked.
class SentCopies {
public:
    virtual ~SentCopies() = default;

    // The first after the id given; 0 for the oldest.
    virtual std::optional<SentCopy> next(qint64 after = 0) = 0;
    virtual int count() = 0;
    // The copy is in the Sent folder: it goes.
    virtual void filed(qint64 id) = 0;
};
