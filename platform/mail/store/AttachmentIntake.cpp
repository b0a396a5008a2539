#include "platform/mail/store/AttachmentIntake.h"

#include "platform/mail/store/AttachmentHashes.h"
#include "platform/mail/store/HtmlImages.h"
#include "platform/mail/store/MailStoreError.h"
#include "platform/mail/store/MailboxFiles.h"
#include "platform/mail/store/Sha256.h"
#include "platform/mail/store/SqliteConnection.h"
#include "platform/mail/store/SqliteStatement.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kPiece = 64 * 1024;
// Files are hashed and copied in larger pieces: fewer system calls per
// megabyte at the hash's speed.
constexpr qint64 kFilePiece = 256 * 1024;
// What the type of a file is judged by.
constexpr qint64 kHead = 4096;

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

MailStoreError refused(const QString& what, const QString& path, const QString& reason) {
    return MailStoreError(
        QStringLiteral("%1 %2 %3").arg(what, QDir::toNativeSeparators(path), reason));
}

// Reads up to size bytes from the start of fd in pieces, handing each to
// piece; gives how many bytes there were.
qint64 readPieces(int fd, qint64 size, const std::function<void(const char*, qint64)>& piece) {
    QByteArray buffer(std::min(kFilePiece, std::max<qint64>(size, 1)), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer.data(), size_t(std::min(kFilePiece, size - done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        piece(buffer.constData(), n);
        done += n;
    }
    return done;
}

// Closes a file on every way out.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens an ordinary file for reading. Judged before opening, so a pipe or a
// device is never opened for reading, where it could block or have effects;
// and again once open, as the name may have been swapped for something else
// since. The mailbox's own files are refused unopened (see MailboxFiles).
// Throws MailStoreError (Refused) with the reason.
void openOrdinary(const QString& what, const QString& path, const QString& mailboxPath,
                  FileDescriptor& file, struct stat& info) {
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) != 0)
        throw refused(what, path,
                      errno == ENOENT ? QStringLiteral("does not exist.")
                                      : QStringLiteral("cannot be read (%1).").arg(systemError()));
    if (!S_ISREG(info.st_mode))
        throw refused(what, path,
                      S_ISDIR(info.st_mode) ? QStringLiteral("is a folder, not a file.")
                                            : QStringLiteral("is not an ordinary file."));
    if (MailboxFiles::contains(mailboxPath, info))
        throw refused(what, path,
                      QStringLiteral("belongs to the mailbox the program has open; attach a "
                                     "copy of it instead."));
    file.fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0)
        throw refused(what, path, QStringLiteral("cannot be read (%1).").arg(systemError()));
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw refused(what, path, QStringLiteral("is not an ordinary file."));
}

} // namespace

AttachmentIntake::AttachmentIntake(StoredItem& item, bool withInlineImages, const Limits& limits,
                                   const QString& mailboxPath, AttachmentHashes* known)
    : m_maxBytes(limits.maxBytes), m_mailboxPath(mailboxPath) {
    if (limits.maxFiles > 0 && item.attachments.size() > limits.maxFiles)
        throw MailStoreError(QStringLiteral("The mail has %1 attachments; at most %2 can go "
                                            "with one mail.")
                                 .arg(item.attachments.size())
                                 .arg(limits.maxFiles));
    if (withInlineImages) {
        QList<LetterFile> images;
        QSet<QString> seen;
        for (const HtmlImages::Source& source : HtmlImages::sources(item.htmlBody)) {
            const QString path = HtmlImages::localFile(source.value);
            if (path.isEmpty() || seen.contains(source.value) ||
                (item.trustedImageSources && !item.trustedImageSources->contains(source.value)))
                continue;
            seen.insert(source.value);
            LetterFile image;
            image.fileName = QFileInfo(path).fileName();
            image.path = path;
            image.inlineSource = source.value;
            images.append(image);
        }
        item.inlineImages = images;
    }
    {
        // Sizes first: a file too large is refused before anything is read.
        qint64 total = 0;
        for (const QList<LetterFile>* list : {&item.attachments, &item.inlineImages}) {
            for (const LetterFile& attachment : *list) {
                if (attachment.path.isEmpty()) {
                    total += attachment.size;
                    continue;
                }
                struct stat info {};
                if (::stat(QFile::encodeName(attachment.path).constData(), &info) == 0 &&
                    S_ISREG(info.st_mode))
                    total += info.st_size;
            }
        }
        const auto checkTotal = [&limits](qint64 bytes) {
            if (limits.maxBytes > 0 && bytes > limits.maxBytes)
                throw MailStoreError(
                    QStringLiteral("The attachments of the mail add up to %1; at most %2 can go "
                                   "with one mail.")
                        .arg(QLocale::system().formattedDataSize(bytes),
                             QLocale::system().formattedDataSize(limits.maxBytes)));
        };
        checkTotal(total);
        for (LetterFile& attachment : item.attachments)
            take(attachment, QStringLiteral("The file"), known);
        for (LetterFile& image : item.inlineImages)
            take(image, QStringLiteral("The image"), known);
        // Once more as read: a file may have grown since its size was looked at.
        total = 0;
        for (const QList<LetterFile>* list : {&item.attachments, &item.inlineImages})
            for (const LetterFile& attachment : *list)
                total += attachment.size;
        checkTotal(total);
    }
}

AttachmentIntake::~AttachmentIntake() = default;

void AttachmentIntake::take(LetterFile& attachment, const QString& what, AttachmentHashes* known) {
    if (attachment.path.isEmpty())
        return;
    const QString& path = attachment.path;
    FileDescriptor file;
    struct stat info {};
    openOrdinary(what, path, m_mailboxPath, file, info);
    if (m_maxBytes > 0 && info.st_size > m_maxBytes)
        throw refused(what, path,
                      QStringLiteral("is larger than the %1 one mail can carry.")
                          .arg(QLocale::system().formattedDataSize(m_maxBytes)));

    QByteArray head;
    QString hash;
    qint64 size = info.st_size;
    if (const std::optional<QString> remembered = known ? known->find(info) : std::nullopt) {
        hash = *remembered;
        head.resize(std::min<qint64>(kHead, size));
        const ssize_t n = ::pread(file.fd, head.data(), size_t(head.size()), 0);
        if (n < 0)
            throw refused(what, path, QStringLiteral("cannot be read (%1).").arg(systemError()));
        head.truncate(n);
    } else {
        Sha256 sha;
        size = readPieces(file.fd, info.st_size, [&](const char* data, qint64 n) {
            sha.addData(QByteArrayView(data, n));
            if (head.size() < kHead)
                head.append(data, std::min<qint64>(n, kHead - head.size()));
        });
        if (size < 0)
            throw refused(what, path, QStringLiteral("cannot be read (%1).").arg(systemError()));
        hash = sha.hexResult();
        // Only a file read to the size it had when it was looked at is known
        // by that look.
        if (known && size == info.st_size)
            known->remember(info, hash);
    }
    m_files.push_back({path, what, hash, size});
    attachment.contentHash = hash;
    attachment.size = size;
    if (attachment.fileName.isEmpty())
        attachment.fileName = QFileInfo(path).fileName();
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(attachment.fileName, head);
    attachment.mimeType = type.name();
    // An inline image is judged by its content too: a file that only
    // carries an image's name is not shown inside a letter.
    if (!attachment.inlineSource.isEmpty() &&
        !QMimeDatabase().mimeTypeForData(head).name().startsWith(QLatin1String("image/")) &&
        !type.name().startsWith(QLatin1String("image/svg")))
        throw refused(what, path, QStringLiteral("is not an image."));
}

const AttachmentIntake::HashedFile* AttachmentIntake::hashedFile(const QString& hash) const {
    for (const HashedFile& file : m_files)
        if (file.hash == hash)
            return &file;
    return nullptr;
}

qint64 AttachmentIntake::contentFor(SqliteConnection& db, const LetterFile& attachment) {
    {
        SqliteStatement known(db, "SELECT id FROM contents WHERE sha256 = ?");
        known.bind(1, attachment.contentHash);
        if (known.step())
            return known.integer(0);
    }
    const HashedFile* file = hashedFile(attachment.contentHash);
    if (!file)
        throw MailStoreError(QStringLiteral("The mailbox has lost the content of the attachment "
                                            "%1.")
                                 .arg(attachment.fileName),
                             MailStoreError::Cause::Failed);
    // The content the mailbox lacks is read from the file once more, and must
    // be what it was hashed as.
    FileDescriptor source;
    struct stat info {};
    openOrdinary(file->what, file->path, m_mailboxPath, source, info);
    const auto changed = [file] {
        return refused(file->what, file->path,
                       QStringLiteral("changed while it was being attached."));
    };
    if (info.st_size != file->size)
        throw changed();
    SqliteStatement insert(db,
                           "INSERT INTO contents(sha256, size, data) VALUES(?, ?, zeroblob(?))");
    insert.bind(1, file->hash).bind(2, file->size).bind(3, file->size);
    insert.run();
    const qint64 row = sqlite3_last_insert_rowid(db.handle());
    if (file->size == 0)
        return row;

    sqlite3_blob* blob = nullptr;
    const int rc = sqlite3_blob_open(db.handle(), "main", "contents", "data", row, 1, &blob);
    if (rc != SQLITE_OK) {
        sqlite3_blob_close(blob);
        db.fail(rc, QStringLiteral("Cannot store the attachment"));
    }
    Sha256 hash;
    int writeError = SQLITE_OK;
    qint64 offset = 0;
    const qint64 copied = readPieces(source.fd, file->size, [&](const char* data, qint64 n) {
        hash.addData(QByteArrayView(data, n));
        if (writeError == SQLITE_OK)
            writeError = sqlite3_blob_write(blob, data, int(n), int(offset));
        offset += n;
    });
    sqlite3_blob_close(blob);
    if (writeError != SQLITE_OK)
        db.fail(writeError, QStringLiteral("Cannot store the attachment"));
    if (copied != file->size || hash.hexResult() != file->hash)
        throw changed();
    return row;
}

void AttachmentIntake::write(SqliteConnection& db, StoredItem& item) {
    qint64 itemRow = 0;
    {
        SqliteStatement id(db, "SELECT id FROM items WHERE entry_id = ?");
        id.bind(1, item.entryId);
        if (!id.step())
            throw MailStoreError(QStringLiteral("The item no longer exists."));
        itemRow = id.integer(0);
    }
    // The rows before stay until the new ones are in, so that content both
    // use is never released in between.
    SqliteStatement aside(db, "UPDATE attachments SET position = -1 - position WHERE item = ?");
    aside.bind(1, itemRow);
    aside.run();
    const bool hadRows = sqlite3_changes(db.handle()) > 0;
    int position = 0;
    for (const QList<LetterFile>* list : {&item.attachments, &item.inlineImages}) {
        const int kind = list == &item.attachments ? 0 : 1;
        for (const LetterFile& attachment : *list) {
            const qint64 content = contentFor(db, attachment);
            SqliteStatement row(db, "INSERT INTO attachments(item, position, kind, file_name,"
                                    " mime_type, source, content) VALUES(?, ?, ?, ?, ?, ?, ?)");
            row.bind(1, itemRow).bind(2, position++).bind(3, kind).bind(4, attachment.fileName);
            row.bind(5, attachment.mimeType).bind(6, attachment.inlineSource).bind(7, content);
            row.run();
        }
    }
    if (hadRows) {
        SqliteStatement before(db, "DELETE FROM attachments WHERE item = ? AND position < 0");
        before.bind(1, itemRow);
        before.run();
    }
    for (QList<LetterFile>* list : {&item.attachments, &item.inlineImages})
        for (LetterFile& attachment : *list)
            attachment.path.clear();
}

void AttachmentIntake::load(SqliteConnection& db, StoredItem& item) {
    SqliteStatement rows(db, "SELECT a.kind, a.file_name, a.mime_type, a.source, c.sha256, c.size"
                             " FROM attachments a JOIN contents c ON c.id = a.content"
                             " WHERE a.item = (SELECT id FROM items WHERE entry_id = ?)"
                             " ORDER BY a.position");
    rows.bind(1, item.entryId);
    item.attachments.clear();
    item.inlineImages.clear();
    while (rows.step()) {
        LetterFile attachment;
        attachment.fileName = rows.text(1);
        attachment.mimeType = rows.text(2);
        attachment.inlineSource = rows.text(3);
        attachment.contentHash = rows.text(4);
        attachment.size = rows.integer(5);
        (rows.integer(0) == 0 ? item.attachments : item.inlineImages).append(attachment);
    }
}

void AttachmentIntake::readContent(SqliteConnection& db, const QString& hash,
                                   const std::function<void(QByteArrayView)>& piece) {
    SqliteStatement content(db, "SELECT id, size FROM contents WHERE sha256 = ?");
    content.bind(1, hash);
    if (!content.step())
        throw MailStoreError(QStringLiteral("The mailbox has lost the content of an attachment."),
                             MailStoreError::Cause::Failed);
    const qint64 row = content.integer(0);
    const qint64 size = content.integer(1);
    if (size == 0)
        return;
    sqlite3_blob* blob = nullptr;
    const int rc = sqlite3_blob_open(db.handle(), "main", "contents", "data", row, 0, &blob);
    if (rc != SQLITE_OK) {
        sqlite3_blob_close(blob);
        db.fail(rc, QStringLiteral("Cannot read an attachment"));
    }
    QByteArray buffer(kPiece, Qt::Uninitialized);
    for (qint64 offset = 0; offset < size; offset += kPiece) {
        const int n = int(std::min(kPiece, size - offset));
        const int read = sqlite3_blob_read(blob, buffer.data(), n, int(offset));
        if (read != SQLITE_OK) {
            sqlite3_blob_close(blob);
            db.fail(read, QStringLiteral("Cannot read an attachment"));
        }
        try {
            piece(QByteArrayView(buffer.constData(), n));
        } catch (...) {
            sqlite3_blob_close(blob);
            throw;
        }
    }
    sqlite3_blob_close(blob);
}
