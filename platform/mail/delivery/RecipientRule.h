#pragma once

#include <QList>
#include <QString>

#include <optional>

// The one reading of a recipient line such as `Ann <ann@example.org>; bob@example.org`,
// shared by Send (which refuses a line the transport could not use), the
// message builder (the To header) and the SMTP transport (the envelope), so
// that a mail Send took is never refused later for its address alone - short
// of a local part beyond ASCII, which needs a server that offers SMTPUTF8.
class RecipientRule {
public:
    struct Mailbox {
        QString name;    // display name; may be empty
        QString address; // addr-spec, as given
    };

    // The mailboxes of the line, as written: parts are cut at ";" or ","
    // outside quotes and angle brackets, empty parts are skipped. Only
    // "name <address>" with one pair of brackets closing the part names a
    // mailbox; anything else is taken whole as the address, so a malformed
    // part is refused by isUsableAddress() rather than read as some address
    // hidden inside it.
    static QList<Mailbox> split(const QString& line);

    // True when mail can be sent to the address: a local part of atoms and
    // dots (no spaces, controls, brackets, quotes or separators, no leading,
    // trailing or double dot), "@", and a domain whose IDNA (punycode) form
    // is made of letter, digit and hyphen labels. A local part beyond ASCII
    // is usable too; it goes out only to a server that offers SMTPUTF8.
    static bool isUsableAddress(const QString& address);

    // The address as it goes into the SMTP envelope and, unless it needs
    // SMTPUTF8, the headers: the domain in its IDNA form, the local part as
    // written. Empty when the address is not usable.
    static QString envelopeAddress(const QString& address);

    // True when the local part holds characters beyond ASCII, which only a
    // server that offers SMTPUTF8 takes.
    static bool needsSmtpUtf8(const QString& address);

    // The mailboxes of a line that mail can be sent to: nothing when the line
    // holds no address, an entry that is no usable address, or a control
    // character (a line break could add a header to the message).
    static std::optional<QList<Mailbox>> usableMailboxes(const QString& line);
};
