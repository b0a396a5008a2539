#include "platform/mail/store/MailStoreOutbox.h"

#include "letter/Outlook.h"
#include "platform/mail/store/AttachmentIntake.h"
#include "platform/mail/store/DoNotMailLog.h"
#include "platform/mail/store/GuardedCall.h"
#include "platform/mail/store/ItemTable.h"
#include "platform/mail/store/SendoutLog.h"
#include "platform/mail/store/SqliteStatement.h"
#include "platform/mail/store/SqliteTransaction.h"
#include "platform/mail/store/StoredTime.h"

using StoredTime::fromStored;
using StoredTime::toStored;

namespace {

// The write of one filing: a transaction of its own, or a savepoint within
// the transaction of fileTogether, so a filing that fails is undone alone.
class Filing {
public:
    Filing(SqliteConnection& db, bool together) : m_db(db), m_together(together) {
        m_db.exec(m_together ? "SAVEPOINT filing" : "BEGIN IMMEDIATE");
    }
    ~Filing() {
        if (m_done)
            return;
        try {
            if (m_together) {
                m_db.exec("ROLLBACK TO filing");
                m_db.exec("RELEASE filing");
            } else {
                m_db.exec("ROLLBACK");
            }
        } catch (const SqliteError&) {
            // SQLite already rolled back when the failed statement ended the
            // transaction; the group's own rollback undoes the rest.
        }
    }
    Filing(const Filing&) = delete;
    Filing& operator=(const Filing&) = delete;

    void commit() {
        m_db.exec(m_together ? "RELEASE filing" : "COMMIT");
        m_done = true;
    }

private:
    SqliteConnection& m_db;
    const bool m_together;
    bool m_done = false;
};

} // namespace

MailStoreOutbox::MailStoreOutbox(SqliteConnection& db, ItemTable& table)
    : m_db(db), m_table(table) {}

std::optional<StoredItem> MailStoreOutbox::nextDue(const QDateTime& now,
                                                   const QStringList& except) {
    return guarded("Cannot read the Outbox", [&]() -> std::optional<StoredItem> {
        QByteArray where = "WHERE folder = ? AND next_attempt <= ?";
        if (!except.isEmpty()) {
            where += " AND entry_id NOT IN (?";
            where += QByteArray(",?").repeated(except.size() - 1);
            where += ')';
        }
        const QByteArray sql = ItemTable::select(where + " ORDER BY ord LIMIT 1");
        SqliteStatement row(m_db, sql.constData());
        row.bind(1, int(outlook::olFolderOutbox)).bind(2, toStored(now));
        for (int i = 0; i < except.size(); ++i)
            row.bind(i + 3, except[i]);
        if (!row.step())
            return std::nullopt;
        return m_table.withAttachments(ItemTable::readItem(row));
    });
}

std::optional<QDateTime> MailStoreOutbox::earliestRetry(const QDateTime& now) {
    return guarded("Cannot read the Outbox", [&]() -> std::optional<QDateTime> {
        SqliteStatement row(
            m_db, "SELECT min(next_attempt) FROM items WHERE folder = ? AND next_attempt > ?");
        row.bind(1, int(outlook::olFolderOutbox)).bind(2, toStored(now));
        if (!row.step() || row.isNull(0))
            return std::nullopt;
        return fromStored(row.integer(0));
    });
}

void MailStoreOutbox::markDelivered(const QString& entryId, bool keep, const QDateTime& when,
                                    const QString& reply, const QByteArray& sentCopy,
                                    const QString& account) {
    guarded("Cannot file the delivered item", [&] {
        Filing transaction(m_db, m_together);
        if (!sentCopy.isEmpty()) {
            SqliteStatement copy(m_db, "INSERT INTO sent_copies(item, message_id, content, queued)"
                                       " SELECT entry_id, message_id, ?, ? FROM items"
                                       " WHERE entry_id = ?");
            copy.bindBlob(1, sentCopy).bind(2, toStored(when)).bind(3, entryId);
            copy.run();
        }
        if (keep) {
            StoredItem item;
            item.entryId = entryId;
            m_table.moveStored(item, outlook::olFolderSentMail, when);
        } else {
            m_table.removeItem(entryId);
        }
        SendoutLog::fileOutcome(m_db, entryId, SendoutRowEntry::State::Sent, reply, when);
        noteDelivery(account, when);
        transaction.commit();
    });
}

void MailStoreOutbox::noteDelivery(const QString& account, const QDateTime& when) {
    // Two days are kept, enough for the day of any time zone.
    SqliteStatement old(m_db, "DELETE FROM deliveries WHERE at < ?");
    old.bind(1, toStored(when.addDays(-2)));
    old.run();
    SqliteStatement row(m_db, "INSERT INTO deliveries(at, account) VALUES(?, ?)");
    row.bind(1, toStored(when)).bind(2, account);
    row.run();
}

qint64 MailStoreOutbox::deliveredSince(const QString& account, const QDateTime& since) {
    return guarded("Cannot count the deliveries", [&] {
        SqliteStatement row(m_db, "SELECT count(*) FROM deliveries WHERE at >= ? AND account = ?");
        row.bind(1, toStored(since)).bind(2, account);
        return row.step() ? row.integer(0) : qint64(0);
    });
}

void MailStoreOutbox::markDeferred(const QString& entryId, const QString& error,
                                   const QDateTime& when, const QDateTime& next) {
    guarded("Cannot record the delivery attempt", [&] {
        Filing transaction(m_db, m_together);
        SqliteStatement row(m_db, "UPDATE items SET attempts = attempts + 1, last_error = ?,"
                                  " last_attempt = ?, next_attempt = ? WHERE entry_id = ?");
        row.bind(1, error).bind(2, toStored(when)).bind(3, toStored(next)).bind(4, entryId);
        row.run();
        SendoutLog::fileOutcome(m_db, entryId, SendoutRowEntry::State::Waiting, error, when);
        transaction.commit();
    });
}

void MailStoreOutbox::markUndeliverable(const QString& entryId, const QString& error,
                                        const QDateTime& when, StoredItem report,
                                        const Refusal& refusal) {
    guarded("Cannot file the undeliverable item", [&] {
        Filing transaction(m_db, m_together);
        StoredItem item;
        item.entryId = entryId;
        m_table.moveStored(item, outlook::olFolderSentMail);
        SqliteStatement row(m_db, "UPDATE items SET sent = ?, last_error = ?, last_attempt = ?"
                                  " WHERE entry_id = ?");
        row.bind(1, toStored(when)).bind(2, error).bind(3, toStored(when)).bind(4, entryId);
        row.run();
        report.entryId.clear();
        report.folder = outlook::olFolderInbox;
        m_table.insert(report);
        SendoutLog::fileOutcome(m_db, entryId, SendoutRowEntry::State::Refused, error, when);
        listRefused(entryId, error, when, refusal);
        transaction.commit();
    });
}

void MailStoreOutbox::fileTogether(const std::function<void()>& filings) {
    guarded("Cannot file the delivered items", [&] {
        SqliteTransaction transaction(m_db);
        m_together = true;
        struct Apart {
            bool& together;
            ~Apart() { together = false; }
        } apart{m_together};
        filings();
        transaction.commit();
    });
}

void MailStoreOutbox::listRefused(const QString& entryId, const QString& error,
                                  const QDateTime& when, const Refusal& refusal) {
    DoNotMailEntry entry;
    entry.address = DoNotMailEntry::comparable(refusal.recipient);
    if (entry.address.isEmpty())
        return;
    entry.sender = refusal.sender;
    entry.reason = DoNotMailEntry::Reason::Refused;
    entry.detail = error;
    entry.added = when;
    SqliteStatement row(m_db, "SELECT sendout, number FROM sendout_rows WHERE item = ? LIMIT 1");
    row.bind(1, entryId);
    if (row.step()) {
        entry.sendout = row.integer(0);
        entry.row = row.integer(1);
    }
    DoNotMailLog::insert(m_db, entry);
}

void MailStoreOutbox::readContent(const QString& hash,
                                  const std::function<void(QByteArrayView)>& piece) {
    guarded("Cannot read an attachment", [&] { AttachmentIntake::readContent(m_db, hash, piece); });
}
