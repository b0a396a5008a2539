#include "platform/mail/store/MailStore.h"

#include "address/RecipientRule.h"
#include "letter/MessageId.h"
#include "platform/mail/store/AttachmentIntake.h"
#include "platform/mail/store/RecipientColumn.h"
#include "platform/mail/store/SendoutLog.h"
#include "platform/mail/store/SqliteConnection.h"
#include "platform/mail/store/SqliteStatement.h"
#include "platform/mail/store/SqliteTransaction.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each step brings the schema from the version before it to its own number.
// Steps are never changed once released; a new version adds a step.
const std::array<const char*, MailStore::SchemaVersion> kSchemaSteps = {
    // 1: folders, items in a stable order, and the order counter.
    "CREATE TABLE folders(number INTEGER PRIMARY KEY, name TEXT NOT NULL);"
    "INSERT INTO folders VALUES(3, 'Deleted Items'), (4, 'Outbox'), (5, 'Sent Items'),"
    "  (6, 'Inbox'), (16, 'Drafts');"
    "CREATE TABLE items("
    "  id INTEGER PRIMARY KEY,"
    "  entry_id TEXT NOT NULL UNIQUE,"
    "  folder INTEGER NOT NULL REFERENCES folders(number),"
    "  ord INTEGER NOT NULL,"
    "  subject TEXT NOT NULL DEFAULT '',"
    "  html_body TEXT NOT NULL DEFAULT '',"
    "  recipients TEXT NOT NULL DEFAULT '',"
    "  sender TEXT NOT NULL DEFAULT '',"
    "  created INTEGER NOT NULL,"
    "  modified INTEGER NOT NULL,"
    "  sent INTEGER);"
    "CREATE INDEX items_by_folder ON items(folder, ord);"
    "CREATE TABLE counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT INTO counters VALUES('order', 0);",
    // 2: delivery state of Outbox items.
    "ALTER TABLE items ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE items ADD COLUMN next_attempt INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE items ADD COLUMN last_attempt INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE items ADD COLUMN last_error TEXT NOT NULL DEFAULT '';",
    // 3: bodies kept apart from the items. SQLite writes a whole row for every
    // change of it, so moving a mail or recording its delivery rewrote the
    // body with it; now only the small item row is written.
    "CREATE TABLE bodies(item INTEGER PRIMARY KEY, html TEXT NOT NULL DEFAULT '');"
    "INSERT INTO bodies(item, html) SELECT id, html_body FROM items;"
    "ALTER TABLE items DROP COLUMN html_body;"
    "CREATE TRIGGER items_take_bodies AFTER DELETE ON items"
    "  BEGIN DELETE FROM bodies WHERE item = old.id; END;",
    // 4: the Message-ID each mail keeps from the Outbox on, and the record of
    // the sendouts with one entry per source row.
    "ALTER TABLE items ADD COLUMN message_id TEXT NOT NULL DEFAULT '';"
    "CREATE TABLE sendouts("
    "  id INTEGER PRIMARY KEY,"
    "  started INTEGER NOT NULL,"
    "  ended INTEGER,"
    "  ending TEXT NOT NULL DEFAULT '',"
    "  continues INTEGER NOT NULL DEFAULT 0,"
    "  source_kind TEXT NOT NULL,"
    "  source TEXT NOT NULL,"
    "  statement TEXT NOT NULL DEFAULT '',"
    "  row_separator TEXT NOT NULL DEFAULT '',"
    "  column_separator TEXT NOT NULL DEFAULT '',"
    "  header_row INTEGER NOT NULL DEFAULT 0,"
    "  columns TEXT NOT NULL DEFAULT '[]',"
    "  email_column INTEGER NOT NULL DEFAULT 0,"
    "  draft_entry_id TEXT NOT NULL DEFAULT '',"
    "  draft_subject TEXT NOT NULL DEFAULT '',"
    "  draft_hash TEXT NOT NULL DEFAULT '',"
    "  rows_read INTEGER NOT NULL DEFAULT 0,"
    "  already_sent INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE sendout_rows("
    "  sendout INTEGER NOT NULL,"
    "  number INTEGER NOT NULL,"
    "  address TEXT NOT NULL DEFAULT '',"
    "  cells_hash TEXT NOT NULL DEFAULT '',"
    "  cells TEXT NOT NULL DEFAULT '[]',"
    "  state TEXT NOT NULL,"
    "  item TEXT NOT NULL DEFAULT '',"
    "  message_id TEXT NOT NULL DEFAULT '',"
    "  reply TEXT NOT NULL DEFAULT '',"
    "  queued INTEGER NOT NULL DEFAULT 0,"
    "  updated INTEGER NOT NULL DEFAULT 0,"
    "  PRIMARY KEY(sendout, number));"
    "CREATE INDEX sendout_rows_by_item ON sendout_rows(item);",
    // 5: copy, blind-copy and reply addresses, and attachments. Content is
    // kept once per SHA-256 however many items use it, and goes with the
    // last attachment row that uses it.
    "ALTER TABLE items ADD COLUMN cc TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE items ADD COLUMN bcc TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE items ADD COLUMN reply_to TEXT NOT NULL DEFAULT '';"
    "CREATE TABLE contents("
    "  id INTEGER PRIMARY KEY,"
    "  sha256 TEXT NOT NULL UNIQUE,"
    "  size INTEGER NOT NULL,"
    "  data BLOB NOT NULL);"
    "CREATE TABLE attachments("
    "  item INTEGER NOT NULL,"
    "  position INTEGER NOT NULL,"
    "  kind INTEGER NOT NULL DEFAULT 0,"
    "  file_name TEXT NOT NULL,"
    "  mime_type TEXT NOT NULL DEFAULT '',"
    "  source TEXT NOT NULL DEFAULT '',"
    "  content INTEGER NOT NULL,"
    "  PRIMARY KEY(item, position));"
    "CREATE INDEX attachments_by_content ON attachments(content);"
    "CREATE TRIGGER items_take_attachments AFTER DELETE ON items"
    "  BEGIN DELETE FROM attachments WHERE item = old.id; END;"
    "CREATE TRIGGER attachments_release_content AFTER DELETE ON attachments"
    "  WHEN NOT EXISTS (SELECT 1 FROM attachments WHERE content = old.content)"
    "  BEGIN DELETE FROM contents WHERE id = old.content; END;",
    // 6: copies of delivered mail waiting to be filed in the Sent folder of
    // the user's IMAP account, exactly as they went to the SMTP server; how
    // far each IMAP folder was looked through for bounces; bounces found by
    // the Message-ID of the mail.
    "CREATE TABLE sent_copies("
    "  id INTEGER PRIMARY KEY,"
    "  item TEXT NOT NULL,"
    "  message_id TEXT NOT NULL DEFAULT '',"
    "  content BLOB NOT NULL,"
    "  queued INTEGER NOT NULL);"
    "CREATE TABLE imap_folders("
    "  account TEXT NOT NULL,"
    "  folder TEXT NOT NULL,"
    "  uid_validity INTEGER NOT NULL,"
    "  last_uid INTEGER NOT NULL,"
    "  PRIMARY KEY(account, folder)) WITHOUT ROWID;"
    "CREATE INDEX sendout_rows_by_message_id ON sendout_rows(message_id);",
    // 7: recipients kept as lists of mailboxes, each with the envelope
    // address the recipient rule gave it, so no reader splits a line again.
    // The lines are turned into lists by convertRecipientLines below, which
    // also gives every queued mail its Message-ID.
    "ALTER TABLE items ADD COLUMN to_list TEXT NOT NULL DEFAULT '[]';"
    "ALTER TABLE items ADD COLUMN cc_list TEXT NOT NULL DEFAULT '[]';"
    "ALTER TABLE items ADD COLUMN bcc_list TEXT NOT NULL DEFAULT '[]';"
    "ALTER TABLE items ADD COLUMN reply_to_list TEXT NOT NULL DEFAULT '[]';",
};

// Work of a step that SQL alone cannot do, run right after its statements.
// Version 7: the recipient lines of every item as lists, then the lines go.
void convertRecipientLines(SqliteConnection& db) {
    SqliteStatement read(db, "SELECT id, recipients, cc, bcc, reply_to, folder, message_id"
                             " FROM items");
    SqliteStatement write(db, "UPDATE items SET to_list = ?, cc_list = ?, bcc_list = ?,"
                              " reply_to_list = ?, message_id = ? WHERE id = ?");
    while (read.step()) {
        QString messageId = read.text(6);
        if (messageId.isEmpty() && read.integer(5) == MailStore::Outbox)
            messageId = newMessageId();
        write.reset();
        write.bind(1, RecipientColumn::write(RecipientRule::read(read.text(1))));
        write.bind(2, RecipientColumn::write(RecipientRule::read(read.text(2))));
        write.bind(3, RecipientColumn::write(RecipientRule::read(read.text(3))));
        write.bind(4, RecipientColumn::write(RecipientRule::read(read.text(4))));
        write.bind(5, messageId).bind(6, read.integer(0));
        write.run();
    }
    db.exec("ALTER TABLE items DROP COLUMN recipients;"
            "ALTER TABLE items DROP COLUMN cc;"
            "ALTER TABLE items DROP COLUMN bcc;"
            "ALTER TABLE items DROP COLUMN reply_to;");
}

constexpr const char* kItemColumns =
    "entry_id, folder, ord, subject,"
    " coalesce((SELECT html FROM bodies WHERE bodies.item = items.id), ''),"
    " to_list, sender, created, modified, sent, attempts, next_attempt, last_error,"
    " message_id, cc_list, bcc_list, reply_to_list";

qint64 toStored(const QDateTime& time) {
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// In UTC: a local time would look up the machine's time zone for each value
// read, which the delivery does for every mail. Shown, it is made local.
QDateTime fromStored(qint64 ms) {
    return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime();
}

StoredItem readItem(const SqliteStatement& row) {
    StoredItem item;
    item.entryId = row.text(0);
    item.folder = qint16(row.integer(1));
    item.order = row.integer(2);
    item.subject = row.text(3);
    item.htmlBody = row.text(4);
    item.to = RecipientColumn::read(row.text(5));
    item.sender = row.text(6);
    item.created = fromStored(row.integer(7));
    item.modified = fromStored(row.integer(8));
    item.sent = row.isNull(9) ? QDateTime() : fromStored(row.integer(9));
    item.attempts = int(row.integer(10));
    item.nextAttempt = fromStored(row.integer(11));
    item.lastError = row.text(12);
    item.messageId = row.text(13);
    item.cc = RecipientColumn::read(row.text(14));
    item.bcc = RecipientColumn::read(row.text(15));
    item.replyTo = RecipientColumn::read(row.text(16));
    return item;
}

QByteArray select(const char* tail) {
    return QByteArray("SELECT ") + kItemColumns + " FROM items " + tail;
}

// 128 bits from the system's cryptographic random source, as hex.
QString newEntryId() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString id;
    for (quint32 word : words)
        id += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return id.toUpper();
}

qint64 pragmaNumber(SqliteConnection& db, const char* sql) {
    SqliteStatement statement(db, sql);
    return statement.step() ? statement.integer(0) : 0;
}

// What open created, so that a mailbox that could not be set up leaves
// nothing behind.
struct Created {
    bool file = false;
    bool folder = false;
};

// Creates the file, and its folder when missing, for the user alone. Gives
// false when something else is in the way.
bool createEmptyFile(const QString& path, Created& created, QString* error) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        const QByteArray native = QFile::encodeName(folder);
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (::mkdir(native.constData(), 0700) == 0)
            created.folder = true;
        else if (errno != EEXIST) {
            *error = QStringLiteral("Cannot create the folder %1 (%2).")
                         .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return true; // someone else created it meanwhile; it is checked like any file
        *error = QStringLiteral("Cannot create the mailbox %1 (%2).")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::close(fd);
    created.file = true;
    return true;
}

// Removes a mailbox that open created but could not set up (a full disk),
// with the journal files beside it, and its folder when open made it.
void discardCreated(const QString& path, const Created& created) {
    if (!created.file)
        return;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink(QFile::encodeName(path + QLatin1String(suffix)).constData());
    if (created.folder)
        ::rmdir(QFile::encodeName(QFileInfo(path).absolutePath()).constData());
}

// Whether the user can change an existing mailbox: the file itself, and its
// folder, where SQLite keeps the write-ahead log beside it. Tried for real
// rather than judged from the permission bits, so it holds for any user;
// the file is opened for writing without a change, and the folder gets a
// probe file that goes again at once.
bool checkWritable(const QString& path, QString* error) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = QStringLiteral("The mailbox %1 cannot be written (%2).")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::close(fd);
    const QString folder = QFileInfo(path).absolutePath();
    QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.letterloom-probe-XXXXXX"));
    const int probeFd = ::mkstemp(probe.data());
    if (probeFd < 0) {
        *error = QStringLiteral("The folder %1 of the mailbox cannot be written (%2).")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::close(probeFd);
    ::unlink(probe.constData());
    return true;
}

enum class FileKind { Mailbox, Empty, Foreign };

FileKind classify(SqliteConnection& db) {
    // Reading the header and the schema fails for a file that is no database.
    const qint64 applicationId = pragmaNumber(db, "PRAGMA application_id");
    const qint64 version = pragmaNumber(db, "PRAGMA user_version");
    const qint64 objects = pragmaNumber(db, "SELECT count(*) FROM sqlite_master");
    if (quint32(applicationId) == MailStore::ApplicationId)
        return FileKind::Mailbox;
    if (applicationId == 0 && version == 0 && objects == 0)
        return FileKind::Empty;
    return FileKind::Foreign;
}

MailStoreError newerRelease() {
    return MailStoreError(
        QStringLiteral("The mailbox was made by a newer release of the program."));
}

void upgrade(SqliteConnection& db) {
    SqliteTransaction transaction(db);
    // Read again inside the transaction: another process may have upgraded.
    const qint64 version = pragmaNumber(db, "PRAGMA user_version");
    if (version > MailStore::SchemaVersion)
        throw newerRelease();
    if (version == MailStore::SchemaVersion)
        return;
    for (qint64 step = version; step < MailStore::SchemaVersion; ++step) {
        db.exec(kSchemaSteps[size_t(step)]);
        if (step + 1 == 7)
            convertRecipientLines(db);
    }
    db.exec(QByteArray("PRAGMA application_id = " + QByteArray::number(MailStore::ApplicationId) +
                       "; PRAGMA user_version = " + QByteArray::number(MailStore::SchemaVersion))
                .constData());
    transaction.commit();
}

} // namespace

QString MailStore::defaultPath() {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/letterloom/mailbox.pst");
}

std::unique_ptr<MailStore> MailStore::open(const QString& path, QString* error) {
    QString ignored;
    if (!error)
        error = &ignored;
    const QFileInfo info(path);
    Created created;
    if (!info.exists()) {
        if (!createEmptyFile(path, created, error))
            return nullptr;
    } else if (!info.isFile()) {
        *error = QStringLiteral("%1 is not a file.").arg(path);
        return nullptr;
    } else if (!checkWritable(path, error)) {
        return nullptr;
    }
    auto discard = qScopeGuard([&] { discardCreated(path, created); });

    try {
        auto db = std::make_unique<SqliteConnection>(path);
        sqlite3_busy_timeout(db->handle(), 10000);
        const FileKind kind = classify(*db);
        if (kind == FileKind::Foreign) {
            *error = QStringLiteral("%1 is not a mailbox.").arg(path);
            return nullptr;
        }
        if (kind == FileKind::Mailbox) {
            // Before anything below writes: a newer mailbox stays untouched.
            if (pragmaNumber(*db, "PRAGMA user_version") > SchemaVersion)
                throw newerRelease();
            SqliteStatement check(*db, "PRAGMA quick_check");
            if (!check.step() || check.text(0) != QLatin1String("ok")) {
                *error = QStringLiteral("The mailbox %1 is damaged.").arg(path);
                return nullptr;
            }
        }
        // WAL lets the delivery thread's connection write while the windows read.
        {
            SqliteStatement wal(*db, "PRAGMA journal_mode = WAL");
            wal.step();
        }
        db->exec("PRAGMA synchronous = FULL");
        upgrade(*db);
        discard.dismiss();
        return std::unique_ptr<MailStore>(new MailStore(path, std::move(db)));
    } catch (const SqliteError& e) {
        if (e.code() == SQLITE_NOTADB)
            *error = QStringLiteral("%1 is not a mailbox.").arg(path);
        else if (e.code() == SQLITE_CORRUPT)
            *error = QStringLiteral("The mailbox %1 is damaged.").arg(path);
        else
            *error = QStringLiteral("Cannot open the mailbox %1: %2").arg(path, e.what());
    } catch (const MailStoreError& e) {
        *error = QString::fromStdString(e.what());
    }
    return nullptr;
}

MailStore::MailStore(QString path, std::unique_ptr<SqliteConnection> connection)
    : m_path(std::move(path)), m_db(std::move(connection)) {}

MailStore::~MailStore() = default;

template <class F> auto MailStore::guarded(const char* what, F&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const SqliteError& e) {
        throw MailStoreError(QStringLiteral("%1: %2").arg(QLatin1String(what), e.what()),
                             MailStoreError::Cause::Failed);
    }
}

QList<MailStore::FolderInfo> MailStore::folders() {
    return guarded("Cannot list the folders", [&] {
        SqliteStatement rows(*m_db, "SELECT f.number, f.name, "
                                    "(SELECT count(*) FROM items i WHERE i.folder = f.number) "
                                    "FROM folders f ORDER BY f.number");
        QList<FolderInfo> list;
        while (rows.step())
            list.append({qint16(rows.integer(0)), rows.text(1), int(rows.integer(2))});
        return list;
    });
}

std::unique_ptr<OutboxQueue> MailStore::openOutbox(const QString& path, QString* error) {
    std::unique_ptr<MailStore> store = open(path, error);
    if (!store)
        return nullptr;
    try {
        store->syncEachCommit(false);
    } catch (const MailStoreError&) {
        // Every commit stays synced: slower, never less safe.
    }
    return store;
}

void MailStore::syncEachCommit(bool sync) {
    guarded("Cannot set how the mailbox is written", [&] {
        m_db->exec(sync ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
    });
}

void MailStore::setBusyTimeout(std::chrono::milliseconds timeout) {
    sqlite3_busy_timeout(m_db->handle(), int(timeout.count()));
}

void MailStore::setPageLimit(qint64 pages) {
    guarded("Cannot limit the mailbox", [&] {
        const QByteArray sql = "PRAGMA max_page_count = " + QByteArray::number(pages);
        SqliteStatement limit(*m_db, sql.constData());
        limit.step();
    });
}

bool MailStore::hasFolder(qint16 folder) {
    // The folders are fixed for the life of a schema version: read them once.
    if (m_folderNumbers.isEmpty()) {
        guarded("Cannot read the folders", [&] {
            SqliteStatement rows(*m_db, "SELECT number FROM folders");
            while (rows.step())
                m_folderNumbers.insert(qint16(rows.integer(0)));
        });
    }
    return m_folderNumbers.contains(folder);
}

int MailStore::count(qint16 folder) {
    return guarded("Cannot count the items", [&] {
        SqliteStatement row(*m_db, "SELECT count(*) FROM items WHERE folder = ?");
        row.bind(1, int(folder));
        return row.step() ? int(row.integer(0)) : 0;
    });
}

std::optional<StoredItem> MailStore::itemAt(qint16 folder, int index) {
    if (index < 0)
        return std::nullopt;
    return guarded("Cannot read an item", [&]() -> std::optional<StoredItem> {
        const QByteArray sql = select("WHERE folder = ? ORDER BY ord LIMIT 1 OFFSET ?");
        SqliteStatement row(*m_db, sql.constData());
        row.bind(1, int(folder)).bind(2, index);
        if (!row.step())
            return std::nullopt;
        return withAttachments(readItem(row));
    });
}

QList<StoredItem> MailStore::items(qint16 folder) {
    return guarded("Cannot read the items", [&] {
        const QByteArray sql = select("WHERE folder = ? ORDER BY ord");
        SqliteStatement rows(*m_db, sql.constData());
        rows.bind(1, int(folder));
        QList<StoredItem> list;
        while (rows.step())
            list.append(withAttachments(readItem(rows)));
        return list;
    });
}

std::optional<StoredItem> MailStore::find(const QString& entryId) {
    return guarded("Cannot read an item", [&]() -> std::optional<StoredItem> {
        const QByteArray sql = select("WHERE entry_id = ?");
        SqliteStatement row(*m_db, sql.constData());
        row.bind(1, entryId);
        if (!row.step())
            return std::nullopt;
        return withAttachments(readItem(row));
    });
}

qint64 MailStore::nextOrder(qint16 folder) {
    // The order only ranks the items of one folder, so the next number is one
    // above the folder's last: read from the end of the folder index, which
    // the insert touches anyway, instead of writing a shared counter page with
    // every mail. Called inside the write transaction, so no other connection
    // can take the same number.
    SqliteStatement last(*m_db, "SELECT coalesce(max(ord), 0) + 1 FROM items WHERE folder = ?");
    last.bind(1, int(folder));
    if (!last.step())
        throw MailStoreError(QStringLiteral("Cannot read the order of the folder."));
    return last.integer(0);
}

void MailStore::insert(StoredItem& item, AttachmentIntake* intake) {
    if (!hasFolder(item.folder))
        throw MailStoreError(QStringLiteral("The mailbox has no folder %1.").arg(item.folder));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    StoredItem stored = item;
    stored.entryId = newEntryId();
    stored.order = nextOrder(stored.folder);
    if (!stored.created.isValid())
        stored.created = now;
    stored.modified = now;
    SqliteStatement row(*m_db, "INSERT INTO items(entry_id, folder, ord, subject, to_list,"
                               " sender, created, modified, sent, message_id, cc_list, bcc_list,"
                               " reply_to_list)"
                               " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    row.bind(1, stored.entryId).bind(2, int(stored.folder)).bind(3, stored.order);
    row.bind(4, stored.subject).bind(5, RecipientColumn::write(stored.to)).bind(6, stored.sender);
    row.bind(7, toStored(stored.created)).bind(8, toStored(stored.modified));
    if (stored.sent.isValid())
        row.bind(9, toStored(stored.sent));
    row.bind(10, stored.messageId).bind(11, RecipientColumn::write(stored.cc));
    row.bind(12, RecipientColumn::write(stored.bcc))
        .bind(13, RecipientColumn::write(stored.replyTo));
    row.run();
    SqliteStatement body(*m_db, "INSERT INTO bodies(item, html) VALUES(last_insert_rowid(), ?)");
    body.bind(1, stored.htmlBody);
    body.run();
    // A new item without files has no rows to write or replace.
    if (intake && (!stored.attachments.isEmpty() || !stored.inlineImages.isEmpty()))
        intake->write(*m_db, stored);
    item = stored;
}

void MailStore::update(StoredItem& item, AttachmentIntake* intake) {
    SqliteStatement row(*m_db, "UPDATE items SET subject = ?, to_list = ?, modified = ?,"
                               " message_id = ?, cc_list = ?, bcc_list = ?, reply_to_list = ?"
                               " WHERE entry_id = ?");
    row.bind(1, item.subject).bind(2, RecipientColumn::write(item.to));
    row.bind(3, toStored(QDateTime::currentDateTimeUtc())).bind(4, item.messageId);
    row.bind(5, RecipientColumn::write(item.cc)).bind(6, RecipientColumn::write(item.bcc));
    row.bind(7, RecipientColumn::write(item.replyTo));
    row.bind(8, item.entryId);
    row.run();
    if (sqlite3_changes(m_db->handle()) == 0)
        throw MailStoreError(QStringLiteral("The item no longer exists."));
    SqliteStatement body(*m_db, "INSERT OR REPLACE INTO bodies(item, html)"
                                " SELECT id, ? FROM items WHERE entry_id = ?");
    body.bind(1, item.htmlBody).bind(2, item.entryId);
    body.run();
    if (intake)
        intake->write(*m_db, item);
}

void MailStore::moveStored(StoredItem& item, qint16 folder, const QDateTime& sent) {
    if (!hasFolder(folder))
        throw MailStoreError(QStringLiteral("The mailbox has no folder %1.").arg(folder));
    const qint64 order = nextOrder(folder);
    // One statement: SQLite writes the whole row for every update of it.
    SqliteStatement row(*m_db, "UPDATE items SET folder = ?, ord = ?, attempts = 0,"
                               " next_attempt = 0, last_attempt = 0, last_error = '',"
                               " sent = coalesce(?, sent) WHERE entry_id = ?");
    row.bind(1, int(folder)).bind(2, order).bind(4, item.entryId);
    if (sent.isValid())
        row.bind(3, toStored(sent));
    row.run();
    if (sqlite3_changes(m_db->handle()) == 0)
        throw MailStoreError(QStringLiteral("The item no longer exists."));
    item.folder = folder;
    item.order = order;
    item.attempts = 0;
    item.nextAttempt = QDateTime();
    item.lastError.clear();
}

void MailStore::save(StoredItem& item) {
    guarded("Cannot save the item", [&] {
        StoredItem result = item;
        AttachmentIntake intake(result, false, m_attachmentLimits);
        SqliteTransaction transaction(*m_db);
        if (result.isStored())
            update(result, &intake);
        else
            insert(result, &intake);
        transaction.commit();
        item = result;
    });
}

void MailStore::saveAndMove(StoredItem& item, qint16 folder) {
    guarded("Cannot move the item", [&] {
        StoredItem result = item;
        AttachmentIntake intake(result, folder == Outbox, m_attachmentLimits);
        SqliteTransaction transaction(*m_db);
        storeAndMove(result, folder, intake);
        transaction.commit();
        item = result;
    });
}

void MailStore::storeAndMove(StoredItem& item, qint16 folder, AttachmentIntake& intake) {
    if (folder == Outbox && item.messageId.isEmpty())
        item.messageId = newMessageId();
    if (item.isStored()) {
        if (folder != Outbox)
            SendoutLog::noteRemoved(*m_db, item.entryId, QDateTime::currentDateTimeUtc());
        update(item, &intake);
        moveStored(item, folder);
    } else {
        item.folder = folder;
        insert(item, &intake);
    }
}

void MailStore::remove(const QString& entryId) {
    guarded("Cannot delete the item", [&] {
        SqliteTransaction transaction(*m_db);
        SendoutLog::noteRemoved(*m_db, entryId, QDateTime::currentDateTimeUtc());
        SqliteStatement row(*m_db, "DELETE FROM items WHERE entry_id = ?");
        row.bind(1, entryId);
        row.run();
        transaction.commit();
    });
}

int MailStore::emptyFolder(qint16 folder) {
    return guarded("Cannot empty the folder", [&] {
        SqliteTransaction transaction(*m_db);
        if (folder == Outbox)
            SendoutLog::noteRemoved(*m_db, QString(), QDateTime::currentDateTimeUtc());
        SqliteStatement rows(*m_db, "DELETE FROM items WHERE folder = ?");
        rows.bind(1, int(folder));
        rows.run();
        const int removed = sqlite3_changes(m_db->handle());
        transaction.commit();
        return removed;
    });
}

void MailStore::compact() {
    guarded("Cannot compact the mailbox", [&] {
        m_db->exec("VACUUM");
        // Bring the compacted pages from the log into the file itself.
        m_db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    });
}

void MailStore::setAttachmentLimits(int maxFiles, qint64 maxBytes) {
    m_attachmentLimits = {maxFiles, maxBytes};
}

void MailStore::readContent(const QString& hash, const std::function<void(QByteArrayView)>& piece) {
    guarded("Cannot read an attachment",
            [&] { AttachmentIntake::readContent(*m_db, hash, piece); });
}

StoredItem MailStore::withAttachments(StoredItem item) {
    AttachmentIntake::load(*m_db, item);
    return item;
}

bool MailStore::integrityCheck(QString* details) {
    return guarded("Cannot check the mailbox", [&] {
        SqliteStatement rows(*m_db, "PRAGMA integrity_check");
        QStringList findings;
        while (rows.step())
            findings << rows.text(0);
        if (details)
            *details = findings.join(QLatin1Char('\n'));
        return findings == QStringList{QStringLiteral("ok")};
    });
}

std::optional<StoredItem> MailStore::nextDue(const QDateTime& now, const QStringList& except) {
    return guarded("Cannot read the Outbox", [&]() -> std::optional<StoredItem> {
        QByteArray where = "WHERE folder = 4 AND next_attempt <= ?";
        if (!except.isEmpty()) {
            where += " AND entry_id NOT IN (?";
            where += QByteArray(",?").repeated(except.size() - 1);
            where += ')';
        }
        const QByteArray sql = select(where + " ORDER BY ord LIMIT 1");
        SqliteStatement row(*m_db, sql.constData());
        row.bind(1, toStored(now));
        for (int i = 0; i < except.size(); ++i)
            row.bind(i + 2, except[i]);
        if (!row.step())
            return std::nullopt;
        return withAttachments(readItem(row));
    });
}

std::optional<QDateTime> MailStore::earliestRetry(const QDateTime& now) {
    return guarded("Cannot read the Outbox", [&]() -> std::optional<QDateTime> {
        SqliteStatement row(
            *m_db, "SELECT min(next_attempt) FROM items WHERE folder = 4 AND next_attempt > ?");
        row.bind(1, toStored(now));
        if (!row.step() || row.isNull(0))
            return std::nullopt;
        return fromStored(row.integer(0));
    });
}

void MailStore::markDelivered(const QString& entryId, bool keep, const QDateTime& when,
                              const QString& reply, const QByteArray& sentCopy) {
    guarded("Cannot file the delivered item", [&] {
        SqliteTransaction transaction(*m_db);
        if (!sentCopy.isEmpty()) {
            SqliteStatement copy(*m_db, "INSERT INTO sent_copies(item, message_id, content, queued)"
                                        " SELECT entry_id, message_id, ?, ? FROM items"
                                        " WHERE entry_id = ?");
            copy.bindBlob(1, sentCopy).bind(2, toStored(when)).bind(3, entryId);
            copy.run();
        }
        if (keep) {
            StoredItem item;
            item.entryId = entryId;
            moveStored(item, SentItems, when);
        } else {
            SqliteStatement row(*m_db, "DELETE FROM items WHERE entry_id = ?");
            row.bind(1, entryId);
            row.run();
        }
        SendoutLog::fileOutcome(*m_db, entryId, SendoutRowEntry::State::Sent, reply, when);
        transaction.commit();
    });
}

void MailStore::markDeferred(const QString& entryId, const QString& error, const QDateTime& when,
                             const QDateTime& next) {
    guarded("Cannot record the delivery attempt", [&] {
        SqliteTransaction transaction(*m_db);
        SqliteStatement row(*m_db, "UPDATE items SET attempts = attempts + 1, last_error = ?,"
                                   " last_attempt = ?, next_attempt = ? WHERE entry_id = ?");
        row.bind(1, error).bind(2, toStored(when)).bind(3, toStored(next)).bind(4, entryId);
        row.run();
        SendoutLog::fileOutcome(*m_db, entryId, SendoutRowEntry::State::Waiting, error, when);
        transaction.commit();
    });
}

void MailStore::markUndeliverable(const QString& entryId, const QString& error,
                                  const QDateTime& when, StoredItem report) {
    guarded("Cannot file the undeliverable item", [&] {
        SqliteTransaction transaction(*m_db);
        StoredItem item;
        item.entryId = entryId;
        moveStored(item, SentItems);
        SqliteStatement row(*m_db, "UPDATE items SET sent = ?, last_error = ?, last_attempt = ?"
                                   " WHERE entry_id = ?");
        row.bind(1, toStored(when)).bind(2, error).bind(3, toStored(when)).bind(4, entryId);
        row.run();
        report.entryId.clear();
        report.folder = Inbox;
        insert(report);
        SendoutLog::fileOutcome(*m_db, entryId, SendoutRowEntry::State::Refused, error, when);
        transaction.commit();
    });
}

MailStore::OutboxState MailStore::outboxState() {
    return guarded("Cannot read the Outbox", [&] {
        OutboxState state;
        state.waiting = count(Outbox);
        SqliteStatement last(*m_db, "SELECT last_error FROM items WHERE folder = 4"
                                    " AND last_error <> '' ORDER BY last_attempt DESC LIMIT 1");
        if (last.step())
            state.lastError = last.text(0);
        SqliteStatement next(*m_db, "SELECT min(next_attempt) FROM items WHERE folder = 4"
                                    " AND attempts > 0");
        if (next.step() && !next.isNull(0))
            state.nextAttempt = fromStored(next.integer(0));
        return state;
    });
}

qint64 MailStore::beginSendout(SendoutEntry& entry) {
    return guarded("Cannot record the sendout", [&] {
        SqliteTransaction transaction(*m_db);
        SendoutEntry begun = entry;
        begun.started = QDateTime::currentDateTimeUtc();
        begun.id = SendoutLog::insertSendout(*m_db, begun);
        // The sendout it continues was cut off if it never ended.
        if (begun.continues != 0) {
            SqliteStatement cut(*m_db, "UPDATE sendouts SET ending = 'interrupted', ended = ?"
                                       " WHERE id = ? AND ended IS NULL");
            cut.bind(1, toStored(begun.started)).bind(2, begun.continues);
            cut.run();
        }
        transaction.commit();
        m_runningSendouts.insert(begun.id);
        entry = begun;
        return begun.id;
    });
}

void MailStore::endSendout(qint64 id, SendoutEntry::Ending ending, qint64 rowsRead,
                           qint64 alreadySent, const QList<SendoutRowEntry>& lastRows) {
    guarded("Cannot record the end of the sendout", [&] {
        SqliteTransaction transaction(*m_db);
        for (const SendoutRowEntry& row : lastRows)
            SendoutLog::insertRow(*m_db, row);
        SendoutLog::endSendout(*m_db, id, ending, QDateTime::currentDateTimeUtc(), rowsRead,
                               alreadySent);
        transaction.commit();
        m_runningSendouts.remove(id);
    });
}

void MailStore::queueForSendout(StoredItem& item, SendoutRowEntry& row,
                                const QList<SendoutRowEntry>& rowsBefore) {
    guarded("Cannot move the item", [&] {
        StoredItem result = item;
        AttachmentIntake intake(result, true, m_attachmentLimits);
        SqliteTransaction transaction(*m_db);
        storeAndMove(result, Outbox, intake);
        for (const SendoutRowEntry& before : rowsBefore)
            SendoutLog::insertRow(*m_db, before);
        SendoutRowEntry entry = row;
        entry.state = SendoutRowEntry::State::Queued;
        entry.item = result.entryId;
        entry.messageId = result.messageId;
        entry.queued = result.modified;
        entry.updated = result.modified;
        SendoutLog::insertRow(*m_db, entry);
        transaction.commit();
        item = result;
        row = entry;
    });
}

void MailStore::recordSendoutRows(const QList<SendoutRowEntry>& rows) {
    guarded("Cannot record the rows of the sendout", [&] {
        SqliteTransaction transaction(*m_db);
        for (const SendoutRowEntry& row : rows)
            SendoutLog::insertRow(*m_db, row);
        transaction.commit();
    });
}

QList<SendoutEntry> MailStore::sendouts() {
    return guarded("Cannot read the sendouts",
                   [&] { return SendoutLog::sendouts(*m_db, m_runningSendouts); });
}

std::optional<SendoutEntry> MailStore::sendout(qint64 id) {
    return guarded("Cannot read the sendout", [&]() -> std::optional<SendoutEntry> {
        const QList<SendoutEntry> found = SendoutLog::sendouts(*m_db, m_runningSendouts, id);
        if (found.isEmpty())
            return std::nullopt;
        return found.first();
    });
}

QList<SendoutRowEntry> MailStore::sendoutRows(qint64 id) {
    return guarded("Cannot read the rows of the sendout",
                   [&] { return SendoutLog::rows(*m_db, id); });
}

QSet<QString> MailStore::queuedRowHashes(qint64 id) {
    return guarded("Cannot read the rows of the sendout",
                   [&] { return SendoutLog::queuedHashes(*m_db, id); });
}

std::optional<SentCopy> MailStore::nextSentCopy(qint64 after) {
    return guarded("Cannot read the sent copies", [&]() -> std::optional<SentCopy> {
        SqliteStatement row(*m_db, "SELECT id, item, message_id, content, queued"
                                   " FROM sent_copies WHERE id > ? ORDER BY id LIMIT 1");
        row.bind(1, after);
        if (!row.step())
            return std::nullopt;
        return SentCopy{row.integer(0), row.text(1), row.text(2), row.blob(3),
                        fromStored(row.integer(4))};
    });
}

int MailStore::sentCopiesWaiting() {
    return guarded("Cannot read the sent copies",
                   [&] { return int(pragmaNumber(*m_db, "SELECT count(*) FROM sent_copies")); });
}

void MailStore::sentCopyFiled(qint64 id) {
    guarded("Cannot record the sent copy", [&] {
        SqliteStatement row(*m_db, "DELETE FROM sent_copies WHERE id = ?");
        row.bind(1, id);
        row.run();
    });
}

std::optional<ImapFolderMark> MailStore::imapFolderMark(const QString& account,
                                                        const QString& folder) {
    return guarded("Cannot read the IMAP folder state", [&]() -> std::optional<ImapFolderMark> {
        SqliteStatement row(*m_db, "SELECT uid_validity, last_uid FROM imap_folders"
                                   " WHERE account = ? AND folder = ?");
        row.bind(1, account).bind(2, folder);
        if (!row.step())
            return std::nullopt;
        return ImapFolderMark{row.integer(0), row.integer(1)};
    });
}

void MailStore::setImapFolderMark(const QString& account, const QString& folder,
                                  const ImapFolderMark& mark) {
    guarded("Cannot record the IMAP folder state", [&] {
        SqliteStatement row(*m_db, "INSERT OR REPLACE INTO imap_folders(account, folder,"
                                   " uid_validity, last_uid) VALUES(?, ?, ?, ?)");
        row.bind(1, account).bind(2, folder).bind(3, mark.uidValidity).bind(4, mark.lastUid);
        row.run();
    });
}

bool MailStore::markBounced(const QString& messageId, const QString& recipient,
                            const QDateTime& reported, const QString& reason) {
    return guarded("Cannot record the bounce", [&] {
        SqliteTransaction transaction(*m_db);
        const bool found = SendoutLog::markBounced(*m_db, messageId, recipient, reported, reason,
                                                   QDateTime::currentDateTimeUtc());
        transaction.commit();
        return found;
    });
}
