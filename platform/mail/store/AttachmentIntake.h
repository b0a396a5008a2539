#pragma once

#include "platform/mail/store/MailStoreError.h"
#include "platform/mail/store/StoredItem.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <vector>

class SqliteConnection;

class AttachmentHashes;

// Takes the files of a mail item into the mailbox. Content is stored once
// per SHA-256, however many items use it, and goes when the last item that
// uses it goes. Files are read in pieces, never whole.
//
// The files are checked and hashed when the intake is made, before the
// write transaction, so that content the mailbox already holds costs the
// transaction no reading; write() copies the rest from the files and checks
// that each still has the content it was hashed with. No file stays open in
// between, so a sendout can hold many intakes of a group at once.
class AttachmentIntake {
public:
    // What one item may carry; 0 means no limit.
    struct Limits {
        int maxFiles = 0;
        qint64 maxBytes = 0;
    };

    // Opens and hashes the attachments of item that name a file; with
    // withInlineImages, first lists the local images of its HTML in
    // item.inlineImages and takes them too (only those of
    // item.trustedImageSources when that is set). Throws MailStoreError
    // (Refused) with a reason the user can act on: a missing or unreadable
    // file, something other than an ordinary file (never opened for reading),
    // an inline image whose content is no image, more files or bytes than
    // the limits allow, or one of the files of the mailbox at mailboxPath
    // itself (never opened: see MailboxFiles). Symbolic links are followed.
    // With known, a file whose hash it remembers is not read again, and the
    // hashes read are added to it.
    AttachmentIntake(StoredItem& item, bool withInlineImages, const Limits& limits,
                     const QString& mailboxPath, AttachmentHashes* known = nullptr);
    ~AttachmentIntake();
    AttachmentIntake(const AttachmentIntake&) = delete;
    AttachmentIntake& operator=(const AttachmentIntake&) = delete;

    // Inside the write transaction: makes the attachment rows of the stored
    // item what item lists, copying content the mailbox lacks, and forgets
    // the files the item was taken from.
    void write(SqliteConnection& db, StoredItem& item);

    // The attachments and inline images of a stored item, without content.
    static void load(SqliteConnection& db, StoredItem& item);
    // Hands the stored content to piece in order, in pieces of at most 64 KB.
    static void readContent(SqliteConnection& db, const QString& hash,
                            const std::function<void(QByteArrayView)>& piece);

private:
    struct HashedFile {
        QString path;
        QString what; // "The file", "The image"
        QString hash;
        qint64 size = 0;
    };

    void take(LetterFile& attachment, const QString& what, AttachmentHashes* known);
    qint64 contentFor(SqliteConnection& db, const LetterFile& attachment);
    const HashedFile* hashedFile(const QString& hash) const;

    std::vector<HashedFile> m_files;
    qint64 m_maxBytes = 0;
    QString m_mailboxPath;
};
