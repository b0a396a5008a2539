#pragma once

#include "address/Mailbox.h"

#include <QString>

#include <optional>

// The one reading of a recipient line such as `Ann <ann@example.org>; bob@example.org`
// into mailboxes, and the one judgement of whether mail can be sent to each.
// Send refuses a line this rule does not accept, so a mail taken into the
// Outbox is never refused later for its address alone - short of a local
// part beyond ASCII, which needs a server that offers SMTPUTF8.
class RecipientRule {
public:
    // The mailboxes of the line, as written: parts are cut at ";" or ","
    // outside quotes and angle brackets, empty parts are skipped. Only
    // "name <address>" with one pair of brackets closing the part names a
    // mailbox; anything else is taken whole as the address, so a malformed
    // part is judged unusable rather than read as some address hidden
    // inside it. A part that holds a control character anywhere (a line
    // break could add a header to the message) is kept whole and unusable.
    static MailboxList read(const QString& line);

    // The mailbox of one name and address. Usable when mail can be sent to
    // the address: a local part of atoms and dots (no spaces, controls,
    // brackets, quotes or separators, no leading, trailing or double dot),
    // "@", and a domain whose IDNA form is made of letter, digit and hyphen
    // labels, at most 254 bytes in all; and when the name holds no control
    // character (a line break could add a header to the message). A local
    // part beyond ASCII is usable too; it goes out only to a server that
    // offers SMTPUTF8.
    static Mailbox mailbox(const QString& name, const QString& address);

    static bool isUsableAddress(const QString& address);

    // The mailboxes of a line that mail can be sent to: nothing when the line
    // holds no mailbox or an entry that is not usable.
    static std::optional<MailboxList> usable(const QString& line);
};
