#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// A file attached to a mail item, or an image its HTML shows inline.
struct StoredAttachment {
    QString fileName; // the name the mail gives it
    // The file it is taken from when the item is next stored; empty once its
    // content is in the mailbox.
    QString sourcePath;
    // Set by the mailbox when it takes the content: the SHA-256 of the
    // content as hex, which names it in the mailbox, its size, and its MIME
    // type judged by name and content.
    QString contentHash;
    qint64 size = 0;
    QString mimeType;
    // For an inline image: the src of the <img> in the HTML that shows it.
    QString inlineSource;
};

// One mail item as the mailbox holds it. An item with an empty entryId has
// not been stored yet.
struct StoredItem {
    QString entryId;
    qint16 folder = 0;
    qint64 order = 0; // position key inside the folder: one above its last at insert or move
    QString subject;
    QString htmlBody;
    QString to;
    QString cc;
    QString bcc; // envelope only, never a header
    QString replyTo;
    QList<StoredAttachment> attachments;
    // The local images the HTML shows, taken into the mailbox when the item
    // enters the Outbox, so that a file changed later cannot alter the mail.
    QList<StoredAttachment> inlineImages;
    // Not stored. When set, only the local images with these src values are
    // taken in when the item enters the Outbox; any other stays as written
    // and is never read. A copy gets the images of the item it was copied
    // from, so a value merged into its HTML cannot make the mailbox read a
    // file and send it.
    std::optional<QSet<QString>> trustedImageSources;
    QString sender; // who the item is from; empty for the user's own mail
    QDateTime created;
    QDateTime modified;
    QDateTime sent; // when the item was handed to the server (or refused by it)
    // Given when the item first enters the Outbox and kept from then on, so
    // every try of the mail carries the same one.
    QString messageId;

    // Delivery state while the item waits in the Outbox.
    int attempts = 0;
    QDateTime nextAttempt;
    QString lastError;

    bool isStored() const { return !entryId.isEmpty(); }
};
