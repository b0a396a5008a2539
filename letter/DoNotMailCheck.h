#pragma once

#include "address/Mailbox.h"

#include <QString>

#include <optional>

// The do-not-mail list of the sender as a sendout consults it: whether an
// address is on it, and why. Addresses are compared as
// Mailbox::comparableAddress gives them.
class DoNotMailCheck {
public:
    virtual ~DoNotMailCheck() = default;
    // Why the mailbox is on the list ("bounced permanently", ...); nothing
    // when it is not, or is not usable.
    virtual std::optional<QString> listed(const Mailbox& mailbox) const = 0;
};
