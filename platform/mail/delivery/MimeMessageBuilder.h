#pragma once

#include "address/Mailbox.h"
#include "letter/Letter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <functional>

// Hands the content with the hash to piece in order, a piece at a time;
// throws when the content cannot be read.
using ContentReader =
    std::function<void(const QString& hash, const std::function<void(QByteArrayView)>& piece)>;

// Turns an outgoing mail into the bytes handed to the SMTP server: a MIME
// message in UTF-8 with CRLF line ends, multipart/alternative with a plain-text
// part made from the HTML and the HTML part; inside multipart/related with
// the inline images when there are any, and inside multipart/mixed with the
// attachments when there are any. Cc and Reply-To are headers; blind copies
// are never named in the message. No value of the mail can add a
// header line: line breaks and other control characters in the subject, names
// and addresses become spaces, and GMime encodes and folds those values. The
// builder writes the fixed headers and the parts itself.
class MimeMessageBuilder {
public:
    // The letter from the sender, dated when (invalid: now, in the machine's
    // time zone). Its own Message-ID is used; one is made only for a letter
    // without. Attachment content comes from readContent, base64-encoded a
    // piece at a time; throws std::runtime_error when it cannot be read whole.
    static QByteArray build(const Letter& letter, const Mailbox& from,
                            const ContentReader& readContent = {},
                            const QDateTime& when = QDateTime());

    // Readable plain text from an HTML body: tags stripped, entities decoded,
    // line breaks kept for <br>, paragraphs, divisions, list items and table rows.
    static QString plainTextFromHtml(const QString& html);

    // A header value on one line: every line break and control character becomes a space.
    static QString singleLine(const QString& value);
};
