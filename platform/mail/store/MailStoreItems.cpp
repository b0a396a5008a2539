#include "platform/mail/store/MailStoreItems.h"

#include "letter/Outlook.h"
#include "platform/mail/store/AttachmentIntake.h"
#include "platform/mail/store/GuardedCall.h"
#include "platform/mail/store/ItemTable.h"
#include "platform/mail/store/SendoutLog.h"
#include "platform/mail/store/SqliteStatement.h"
#include "platform/mail/store/SqliteTransaction.h"
#include "platform/mail/store/StoredTime.h"

#include <sqlite3.h>

MailStoreItems::MailStoreItems(SqliteConnection& db, ItemTable& table) : m_db(db), m_table(table) {}

QList<FolderInfo> MailStoreItems::folders() {
    return guarded("Cannot list the folders", [&] {
        SqliteStatement rows(m_db, "SELECT f.number, f.name, "
                                   "(SELECT count(*) FROM items i WHERE i.folder = f.number) "
                                   "FROM folders f ORDER BY f.number");
        QList<FolderInfo> list;
        while (rows.step())
            list.append({qint16(rows.integer(0)), rows.text(1), int(rows.integer(2))});
        return list;
    });
}

bool MailStoreItems::hasFolder(qint16 folder) {
    return m_table.hasFolder(folder);
}

int MailStoreItems::count(qint16 folder) {
    return guarded("Cannot count the items", [&] {
        SqliteStatement row(m_db, "SELECT count(*) FROM items WHERE folder = ?");
        row.bind(1, int(folder));
        return row.step() ? int(row.integer(0)) : 0;
    });
}

std::optional<StoredItem> MailStoreItems::itemAt(qint16 folder, int index) {
    if (index < 0)
        return std::nullopt;
    return guarded("Cannot read an item", [&]() -> std::optional<StoredItem> {
        const QByteArray sql = ItemTable::select("WHERE folder = ? ORDER BY ord LIMIT 1 OFFSET ?");
        SqliteStatement row(m_db, sql.constData());
        row.bind(1, int(folder)).bind(2, index);
        if (!row.step())
            return std::nullopt;
        return m_table.withAttachments(ItemTable::readItem(row));
    });
}

QList<StoredItem> MailStoreItems::inFolder(qint16 folder) {
    return guarded("Cannot read the items", [&] {
        const QByteArray sql = ItemTable::select("WHERE folder = ? ORDER BY ord");
        SqliteStatement rows(m_db, sql.constData());
        rows.bind(1, int(folder));
        QList<StoredItem> list;
        while (rows.step())
            list.append(m_table.withAttachments(ItemTable::readItem(rows)));
        return list;
    });
}

std::optional<StoredItem> MailStoreItems::find(const QString& entryId) {
    return guarded("Cannot read an item", [&]() -> std::optional<StoredItem> {
        const QByteArray sql = ItemTable::select("WHERE entry_id = ?");
        SqliteStatement row(m_db, sql.constData());
        row.bind(1, entryId);
        if (!row.step())
            return std::nullopt;
        return m_table.withAttachments(ItemTable::readItem(row));
    });
}

void MailStoreItems::save(StoredItem& item) {
    guarded("Cannot save the item", [&] {
        StoredItem result = item;
        AttachmentIntake intake(result, false, m_table.attachmentLimits(), m_db.path());
        SqliteTransaction transaction(m_db);
        if (result.isStored())
            m_table.update(result, &intake);
        else
            m_table.insert(result, &intake);
        transaction.commit();
        item = result;
    });
}

void MailStoreItems::saveAndMove(StoredItem& item, qint16 folder) {
    guarded("Cannot move the item", [&] {
        StoredItem result = item;
        AttachmentIntake intake(result, folder == outlook::olFolderOutbox,
                                m_table.attachmentLimits(), m_db.path());
        SqliteTransaction transaction(m_db);
        m_table.storeAndMove(result, folder, intake);
        transaction.commit();
        item = result;
    });
}

void MailStoreItems::remove(const QString& entryId) {
    guarded("Cannot delete the item", [&] {
        SqliteTransaction transaction(m_db);
        SendoutLog::noteRemoved(m_db, entryId, QDateTime::currentDateTimeUtc());
        m_table.removeItem(entryId);
        transaction.commit();
    });
}

int MailStoreItems::emptyFolder(qint16 folder) {
    return guarded("Cannot empty the folder", [&] {
        SqliteTransaction transaction(m_db);
        if (folder == outlook::olFolderOutbox)
            SendoutLog::noteRemoved(m_db, QString(), QDateTime::currentDateTimeUtc());
        SqliteStatement rows(m_db, "DELETE FROM items WHERE folder = ?");
        rows.bind(1, int(folder));
        rows.run();
        const int removed = sqlite3_changes(m_db.handle());
        transaction.commit();
        return removed;
    });
}

OutboxState MailStoreItems::outboxState() {
    return guarded("Cannot read the Outbox", [&] {
        OutboxState state;
        state.waiting = count(outlook::olFolderOutbox);
        SqliteStatement last(m_db, "SELECT last_error FROM items WHERE folder = ?"
                                   " AND last_error <> '' ORDER BY last_attempt DESC LIMIT 1");
        last.bind(1, int(outlook::olFolderOutbox));
        if (last.step())
            state.lastError = last.text(0);
        SqliteStatement next(m_db, "SELECT min(next_attempt) FROM items WHERE folder = ?"
                                   " AND attempts > 0");
        next.bind(1, int(outlook::olFolderOutbox));
        if (next.step() && !next.isNull(0))
            state.nextAttempt = StoredTime::fromStored(next.integer(0));
        SqliteStatement later(m_db, "SELECT count(*), min(next_attempt) FROM items"
                                    " WHERE folder = ? AND attempts = 0 AND next_attempt > ?");
        later.bind(1, int(outlook::olFolderOutbox));
        later.bind(2, StoredTime::toStored(QDateTime::currentDateTimeUtc()));
        if (later.step() && later.integer(0) > 0) {
            state.scheduled = int(later.integer(0));
            state.scheduledUntil = StoredTime::fromStored(later.integer(1));
        }
        return state;
    });
}

void MailStoreItems::readContent(const QString& hash,
                                 const std::function<void(QByteArrayView)>& piece) {
    guarded("Cannot read an attachment", [&] { AttachmentIntake::readContent(m_db, hash, piece); });
}
