#pragma once

#include "address/Mailbox.h"
#include "letter/Letter.h"

#include <QByteArray>
#include <QString>

// The SMTP envelope of one message: the sender, and every mailbox the
// message goes to (To, Cc and Bcc), each address once.
struct Envelope {
    Mailbox sender;
    MailboxList recipients;

    // The letter's To, Cc and Bcc mailboxes in that order; an address on
    // more than one line (letter case aside) goes in once.
    static Envelope of(const Letter& letter, const Mailbox& sender);
};

// What the server made of one message.
struct DeliveryResult {
    enum class Outcome {
        Delivered, // accepted by the server
        Temporary, // 4xx, or the server could not be reached: try again later
        Permanent, // 5xx: will never go out as it is
    };
    Outcome outcome = Outcome::Temporary;
    QString serverReply; // the server's last reply line, or what went wrong
    // For a temporary failure: true when the server put off this message
    // only (a recipient or its content, such as 451 to RCPT), so the mails
    // behind it may go on; false when the trouble is the server's or the
    // session's (421, a refused greeting or sender, no connection), which
    // would most likely meet the next mail too.
    bool onlyThisMessage = false;
    // For a temporary failure: the account's sign-in with its provider is
    // no longer accepted, and only the user can renew it ("Sign in again").
    bool signInNeeded = false;
    // For a permanent failure: the recipient the server refused (its
    // envelope address), when the refusal was of a recipient and not of
    // the message.
    QString refusedRecipient{};
};

// Hands messages to a mail server. Used from the delivery thread only.
class MailTransport {
public:
    virtual ~MailTransport() = default;
    // Sends the message's bytes, as MimeMessageBuilder::build() made them,
    // to the envelope's recipients.
    virtual DeliveryResult deliver(const Envelope& envelope, const QByteArray& message) = 0;
    // Ends the session, if one is open; the next deliver() opens a new one.
    virtual void close() {}
    // Safe from any thread while a message is being sent: gives it up as
    // soon as possible, and deliver() reports a temporary failure. Every
    // later message is given up too; the transport is done with.
    virtual void cancel() {}
};
