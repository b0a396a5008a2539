#include "platform/mail/store/MailStore.h"

#include "platform/mail/store/GuardedCall.h"
#include "platform/mail/store/ItemTable.h"
#include "platform/mail/store/MailStoreDoNotMail.h"
#include "platform/mail/store/MailStoreImapState.h"
#include "platform/mail/store/MailStoreItems.h"
#include "platform/mail/store/MailStoreLedger.h"
#include "platform/mail/store/MailStoreOutbox.h"
#include "platform/mail/store/MailStoreSentCopies.h"
#include "platform/mail/store/RunningSendouts.h"
#include "platform/mail/store/SqliteConnection.h"
#include "platform/mail/store/SqliteStatement.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 pragmaNumber(SqliteConnection& db, const char* sql) {
    SqliteStatement statement(db, sql);
    return statement.step() ? statement.integer(0) : 0;
}

constexpr const char* kSideFiles[] = {"-wal", "-shm", "-journal"};

// What open created, so that a mailbox that could not be set up leaves
// nothing behind.
struct Created {
    bool file = false;
    bool folder = false;
    // An empty file was there already: it stays, but the log, index and
    // journal that were not there before SQLite made them go.
    bool sideFilesOfEmpty[std::size(kSideFiles)] = {};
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
// Called once every connection open made is closed, so SQLite makes none of
// them again afterwards.
void discardCreated(const QString& path, const Created& created) {
    for (std::size_t i = 0; i < std::size(kSideFiles); ++i) {
        if (created.file || created.sideFilesOfEmpty[i])
            ::unlink(QFile::encodeName(path + QLatin1String(kSideFiles[i])).constData());
    }
    if (!created.file)
        return;
    ::unlink(QFile::encodeName(path).constData());
    if (created.folder)
        ::rmdir(QFile::encodeName(QFileInfo(path).absolutePath()).constData());
}

// Whether the user can write in the mailbox's folder, where SQLite keeps the
// write-ahead log and its index beside the file. Tried for real rather than
// judged from the permission bits, so it holds for any user: a probe file
// goes in and out again at once. The mailbox file itself is never opened
// here: closing any descriptor of it would drop every lock this process's
// SQLite connections hold on it (POSIX locks belong to the process), and
// another program would then take the mailbox for unused, fold the log into
// the file and delete it under the running connections.
bool checkFolderWritable(const QString& path, QString* error) {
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

// Whether the connection may write the file: SQLite opens a file it cannot
// write read-only and says so, before anything is read.
bool checkFileWritable(SqliteConnection& db, const QString& path, QString* error) {
    if (sqlite3_db_readonly(db.handle(), "main") != 1)
        return true;
    *error = QStringLiteral("The mailbox %1 cannot be written (it can only be read).").arg(path);
    return false;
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
    } else if (info.size() == 0) {
        // Nothing to lose in an empty file's side files; a mailbox's log may
        // hold its last changes and is never removed here.
        for (std::size_t i = 0; i < std::size(kSideFiles); ++i)
            created.sideFilesOfEmpty[i] = !QFileInfo::exists(path + QLatin1String(kSideFiles[i]));
    }
    auto discard = qScopeGuard([&] { discardCreated(path, created); });

    try {
        auto db = std::make_unique<SqliteConnection>(path);
        if (!checkFileWritable(*db, path, error) ||
            (!created.file && !checkFolderWritable(path, error)))
            return nullptr;
        sqlite3_busy_timeout(db->handle(), 10000);
        const FileKind kind = classify(*db);
        if (kind == FileKind::Foreign) {
            *error = QStringLiteral("%1 is not a mailbox.").arg(path);
            return nullptr;
        }
        if (kind == FileKind::Mailbox) {
            // Before anything below writes: a newer mailbox stays untouched.
            if (MailStoreSchema::version(*db) > SchemaVersion)
                throw MailStoreSchema::newerRelease();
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
        MailStoreSchema::upgrade(*db);
        discard.dismiss();
        return std::unique_ptr<MailStore>(
            new MailStore(path, std::move(db), std::make_shared<RunningSendouts>()));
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

MailStore::MailStore(QString path, std::unique_ptr<SqliteConnection> connection,
                     std::shared_ptr<RunningSendouts> running)
    : m_path(std::move(path)), m_db(std::move(connection)), m_running(std::move(running)),
      m_table(std::make_unique<ItemTable>(*m_db)),
      m_items(std::make_unique<MailStoreItems>(*m_db, *m_table)),
      m_outbox(std::make_unique<MailStoreOutbox>(*m_db, *m_table)),
      m_ledger(std::make_unique<MailStoreLedger>(*m_db, *m_table, m_running)),
      m_sentCopies(std::make_unique<MailStoreSentCopies>(*m_db)),
      m_imapState(std::make_unique<MailStoreImapState>(*m_db)),
      m_doNotMail(std::make_unique<MailStoreDoNotMail>(*m_db)) {}

MailStore::~MailStore() = default;

MailStore::Sibling MailStore::sibling() const {
    return {m_path, m_table->attachmentLimits(), m_running};
}

std::unique_ptr<MailStore> MailStore::open(const Sibling& sibling, QString* error) {
    try {
        auto db = std::make_unique<SqliteConnection>(sibling.path);
        sqlite3_busy_timeout(db->handle(), 10000);
        // The first connection left the file in WAL mode and up to date; a
        // newer program may have changed it since.
        if (MailStoreSchema::version(*db) > SchemaVersion)
            throw MailStoreSchema::newerRelease();
        db->exec("PRAGMA synchronous = FULL");
        // A sendout's connection writes many mails whose entry ids and
        // Message-IDs land all over their indexes: a cache that holds those
        // indexes saves reading their pages back at every group.
        db->exec("PRAGMA cache_size = -32768");
        std::unique_ptr<MailStore> store(
            new MailStore(sibling.path, std::move(db),
                          sibling.running ? sibling.running : std::make_shared<RunningSendouts>()));
        store->setAttachmentLimits(sibling.attachmentLimits.maxFiles,
                                   sibling.attachmentLimits.maxBytes);
        return store;
    } catch (const SqliteError& e) {
        if (error)
            *error = QStringLiteral("Cannot open the mailbox %1: %2").arg(sibling.path, e.what());
    } catch (const MailStoreError& e) {
        if (error)
            *error = QString::fromStdString(e.what());
    }
    return nullptr;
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

void MailStore::setAttachmentLimits(int maxFiles, qint64 maxBytes) {
    m_table->setAttachmentLimits({maxFiles, maxBytes});
}

void MailStore::compact() {
    guarded("Cannot compact the mailbox", [&] {
        m_db->exec("VACUUM");
        // Bring the compacted pages from the log into the file itself.
        m_db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    });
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

MailItems& MailStore::items() {
    return *m_items;
}

SendoutLedger& MailStore::ledger() {
    return *m_ledger;
}

SentCopies& MailStore::sentCopies() {
    return *m_sentCopies;
}

ImapFolderState& MailStore::imapState() {
    return *m_imapState;
}

BounceMarks& MailStore::bounceMarks() {
    return *m_ledger;
}

DoNotMailList* MailStore::doNotMail() {
    return m_doNotMail.get();
}

DoNotMailList& MailStore::doNotMailList() {
    return *m_doNotMail;
}

std::optional<StoredItem> MailStore::nextDue(const QDateTime& now, const QStringList& except) {
    return m_outbox->nextDue(now, except);
}

std::optional<QDateTime> MailStore::earliestRetry(const QDateTime& now) {
    return m_outbox->earliestRetry(now);
}

void MailStore::markDelivered(const QString& entryId, bool keep, const QDateTime& when,
                              const QString& reply, const QByteArray& sentCopy,
                              const QString& account) {
    m_outbox->markDelivered(entryId, keep, when, reply, sentCopy, account);
}

qint64 MailStore::deliveredSince(const QString& account, const QDateTime& since) {
    return m_outbox->deliveredSince(account, since);
}

void MailStore::markDeferred(const QString& entryId, const QString& error, const QDateTime& when,
                             const QDateTime& next) {
    m_outbox->markDeferred(entryId, error, when, next);
}

void MailStore::markUndeliverable(const QString& entryId, const QString& error,
                                  const QDateTime& when, StoredItem report,
                                  const Refusal& refusal) {
    m_outbox->markUndeliverable(entryId, error, when, std::move(report), refusal);
}

void MailStore::readContent(const QString& hash, const std::function<void(QByteArrayView)>& piece) {
    m_outbox->readContent(hash, piece);
}

void MailStore::fileTogether(const std::function<void()>& filings) {
    m_outbox->fileTogether(filings);
}
