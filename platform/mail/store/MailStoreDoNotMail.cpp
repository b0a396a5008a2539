#include "platform/mail/store/MailStoreDoNotMail.h"

#include "platform/mail/store/DoNotMailLog.h"
#include "platform/mail/store/GuardedCall.h"
#include "platform/mail/store/SqliteStatement.h"
#include "platform/mail/store/SqliteTransaction.h"
#include "platform/mail/store/StoredTime.h"

#include <sqlite3.h>

namespace {

constexpr const char* kColumns = "sender, address, reason, detail, added, sendout, row";

DoNotMailEntry readEntry(const SqliteStatement& row) {
    DoNotMailEntry entry;
    entry.sender = row.text(0);
    entry.address = row.text(1);
    entry.reason =
        DoNotMailEntry::reasonFromName(row.text(2)).value_or(DoNotMailEntry::Reason::Added);
    entry.detail = row.text(3);
    entry.added = StoredTime::fromStored(row.integer(4));
    entry.sendout = row.integer(5);
    entry.row = row.integer(6);
    return entry;
}

// The text as a LIKE pattern that matches it literally anywhere.
QString containingPattern(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace

MailStoreDoNotMail::MailStoreDoNotMail(SqliteConnection& db) : m_db(db) {}

DoNotMailList::Added MailStoreDoNotMail::add(const QList<DoNotMailEntry>& entries) {
    return guarded("Cannot add to the do-not-mail list", [&] {
        Added added;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        SqliteTransaction transaction(m_db);
        for (DoNotMailEntry entry : entries) {
            entry.address = DoNotMailEntry::comparable(entry.address);
            if (entry.address.isEmpty()) {
                ++added.invalid;
                continue;
            }
            if (!entry.added.isValid())
                entry.added = now;
            if (DoNotMailLog::insert(m_db, entry))
                ++added.added;
            else
                ++added.already;
        }
        transaction.commit();
        return added;
    });
}

qint64 MailStoreDoNotMail::remove(const QString& sender, const QStringList& addresses) {
    return guarded("Cannot remove from the do-not-mail list", [&] {
        qint64 removed = 0;
        SqliteTransaction transaction(m_db);
        SqliteStatement row(m_db, "DELETE FROM do_not_mail WHERE sender = ? AND address = ?");
        for (const QString& address : addresses) {
            row.reset();
            row.bind(1, sender).bind(2, address);
            row.run();
            removed += sqlite3_changes(m_db.handle());
        }
        transaction.commit();
        return removed;
    });
}

std::optional<DoNotMailEntry> MailStoreDoNotMail::find(const QString& sender,
                                                       const QString& address) {
    return guarded("Cannot read the do-not-mail list", [&]() -> std::optional<DoNotMailEntry> {
        const QByteArray sql =
            QByteArray("SELECT ") + kColumns + " FROM do_not_mail WHERE sender = ? AND address = ?";
        const QString comparable = DoNotMailEntry::comparable(address);
        if (comparable.isEmpty())
            return std::nullopt;
        SqliteStatement row(m_db, sql.constData());
        row.bind(1, sender).bind(2, comparable);
        if (!row.step())
            return std::nullopt;
        return readEntry(row);
    });
}

QList<DoNotMailEntry> MailStoreDoNotMail::entries(const QString& sender, const QString& containing,
                                                  qint64 limit) {
    return guarded("Cannot read the do-not-mail list", [&] {
        const QByteArray sql = QByteArray("SELECT ") + kColumns +
                               " FROM do_not_mail WHERE sender = ?" +
                               (containing.isEmpty() ? "" : " AND address LIKE ? ESCAPE '\\'") +
                               " ORDER BY added DESC, address LIMIT ?";
        SqliteStatement rows(m_db, sql.constData());
        int at = 1;
        rows.bind(at++, sender);
        if (!containing.isEmpty())
            rows.bind(at++, containingPattern(containing));
        rows.bind(at, limit);
        QList<DoNotMailEntry> list;
        while (rows.step())
            list << readEntry(rows);
        return list;
    });
}

qint64 MailStoreDoNotMail::count(const QString& sender) {
    return guarded("Cannot read the do-not-mail list", [&] {
        SqliteStatement row(m_db, "SELECT count(*) FROM do_not_mail WHERE sender = ?");
        row.bind(1, sender);
        return row.step() ? row.integer(0) : qint64(0);
    });
}

QByteArray MailStoreDoNotMail::unsubscribeKey() {
    if (m_key.isEmpty())
        m_key = guarded("Cannot read the key of the unsubscribe replies",
                        [&] { return DoNotMailLog::unsubscribeKey(m_db); });
    if (m_key.isEmpty())
        throw MailStoreError(QStringLiteral("The mailbox holds no key for unsubscribe replies."));
    return m_key;
}
