#pragma once

#include "address/Mailbox.h"
#include "letter/Unsubscribe.h"

#include <QList>
#include <QString>

// A file a letter carries: an attachment, or an image its HTML shows inline.
struct LetterFile {
    QString fileName; // the name the mail gives it
    // The file its content is taken from; empty once the content is in the
    // mailbox.
    QString path;
    qint64 size = 0;
    // Known once the content is in the mailbox: the SHA-256 of the content
    // as hex, which names it there, and its MIME type judged by name and
    // content (empty: application/octet-stream).
    QString contentHash;
    QString mimeType;
    // For an inline image: the src of the <img> in the HTML that shows it.
    QString inlineSource;

    friend bool operator==(const LetterFile&, const LetterFile&) = default;
};

// One mail as it is meant to go out: its recipients, its text and its files,
// each typed once where it was read. A sendout makes one for every row from
// the draft and the row; the mailbox keeps it, the delivery builds it.
struct Letter {
    MailboxList to;
    MailboxList cc;
    MailboxList bcc; // in the envelope only, never in a header
    MailboxList replyTo;
    QString subject;
    QString htmlBody;
    QList<LetterFile> attachments;
    // The local images the HTML shows; found and taken in when the letter
    // enters the Outbox.
    QList<LetterFile> inlineImages;
    // Without <>. Given when the letter first enters the Outbox and kept from
    // then on, so every try of the mail carries the same one.
    QString messageId;
    // The unsubscribe header the letter carries, if any.
    Unsubscribe unsubscribe;

    friend bool operator==(const Letter&, const Letter&) = default;
};
