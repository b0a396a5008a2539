#pragma once

#include "address/Mailbox.h"

#include <QString>

// The one place a Message-ID is made: 128 random bits in hex, "@", and the
// domain of the sender's address in its IDNA form, or "letterloom.localhost"
// when the sender has no usable address. Without <>.
QString newMessageId(const Mailbox& sender = Mailbox());
