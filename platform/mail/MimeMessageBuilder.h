#pragma once

#include "platform/mail/MailTransport.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Turns an outgoing mail into the bytes handed to the SMTP server: a MIME
// message in UTF-8 with CRLF line ends, multipart/alternative with a plain-text
// part made from the HTML and the HTML part. No value of the mail can add a
// header line: line breaks and other control characters in the subject, names
// and addresses become spaces, and GMime encodes and folds those values. The
// builder writes the fixed headers and the parts itself.
class MimeMessageBuilder {
public:
    struct Mailbox {
        QString name;    // display name; may be empty
        QString address; // addr-spec, as given
    };

    static QByteArray build(const OutgoingMessage& message);

    // The mailboxes of a recipient line: "a@x.org; Name <b@y.org>, c@z.org".
    // Parts are cut at ";" or "," outside quotes and angle brackets; empty parts are skipped.
    static QList<Mailbox> parseRecipients(const QString& line);
    // True when the address can go into an SMTP command and a header as it is:
    // printable ASCII without spaces, brackets or separators, with an "@"
    // between a local part and a domain.
    static bool isUsableAddress(const QString& address);

    // Readable plain text from an HTML body: tags stripped, entities decoded,
    // line breaks kept for <br>, paragraphs, divisions, list items and table rows.
    static QString plainTextFromHtml(const QString& html);

    // A header value on one line: every line break and control character becomes a space.
    static QString singleLine(const QString& value);
};
