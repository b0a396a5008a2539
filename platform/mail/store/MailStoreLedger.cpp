#include "platform/mail/store/MailStoreLedger.h"

#include "letter/Outlook.h"
#include "platform/mail/store/AttachmentIntake.h"
#include "platform/mail/store/GuardedCall.h"
#include "platform/mail/store/ItemTable.h"
#include "platform/mail/store/SendoutLog.h"
#include "platform/mail/store/SqliteTransaction.h"

MailStoreLedger::MailStoreLedger(SqliteConnection& db, ItemTable& table)
    : m_db(db), m_table(table) {}

qint64 MailStoreLedger::beginSendout(SendoutEntry& entry) {
    return guarded("Cannot record the sendout", [&] {
        SqliteTransaction transaction(m_db);
        SendoutEntry begun = entry;
        begun.started = QDateTime::currentDateTimeUtc();
        begun.id = SendoutLog::insertSendout(m_db, begun);
        SendoutLog::cutOff(m_db, begun.continues, begun.started);
        transaction.commit();
        m_runningSendouts.insert(begun.id);
        entry = begun;
        return begun.id;
    });
}

void MailStoreLedger::endSendout(qint64 id, SendoutEntry::Ending ending, qint64 rowsRead,
                                 qint64 alreadySent, const QList<SendoutRowEntry>& lastRows) {
    guarded("Cannot record the end of the sendout", [&] {
        SqliteTransaction transaction(m_db);
        for (const SendoutRowEntry& row : lastRows)
            SendoutLog::insertRow(m_db, row);
        SendoutLog::endSendout(m_db, id, ending, QDateTime::currentDateTimeUtc(), rowsRead,
                               alreadySent);
        transaction.commit();
        m_runningSendouts.remove(id);
    });
}

void MailStoreLedger::queueForSendout(StoredItem& item, SendoutRowEntry& row,
                                      const QList<SendoutRowEntry>& rowsBefore) {
    guarded("Cannot move the item", [&] {
        StoredItem result = item;
        AttachmentIntake intake(result, true, m_table.attachmentLimits());
        SqliteTransaction transaction(m_db);
        m_table.storeAndMove(result, outlook::olFolderOutbox, intake);
        for (const SendoutRowEntry& before : rowsBefore)
            SendoutLog::insertRow(m_db, before);
        SendoutRowEntry entry = row;
        entry.state = SendoutRowEntry::State::Queued;
        entry.item = result.entryId;
        entry.messageId = result.messageId;
        entry.queued = result.modified;
        entry.updated = result.modified;
        SendoutLog::insertRow(m_db, entry);
        transaction.commit();
        item = result;
        row = entry;
    });
}

void MailStoreLedger::recordSendoutRows(const QList<SendoutRowEntry>& rows) {
    guarded("Cannot record the rows of the sendout", [&] {
        SqliteTransaction transaction(m_db);
        for (const SendoutRowEntry& row : rows)
            SendoutLog::insertRow(m_db, row);
        transaction.commit();
    });
}

QList<SendoutEntry> MailStoreLedger::sendouts() {
    return guarded("Cannot read the sendouts",
                   [&] { return SendoutLog::sendouts(m_db, m_runningSendouts); });
}

std::optional<SendoutEntry> MailStoreLedger::sendout(qint64 id) {
    return guarded("Cannot read the sendout", [&]() -> std::optional<SendoutEntry> {
        const QList<SendoutEntry> found = SendoutLog::sendouts(m_db, m_runningSendouts, id);
        if (found.isEmpty())
            return std::nullopt;
        return found.first();
    });
}

QList<SendoutRowEntry> MailStoreLedger::sendoutRows(qint64 id) {
    return guarded("Cannot read the rows of the sendout",
                   [&] { return SendoutLog::rows(m_db, id); });
}

QSet<QString> MailStoreLedger::queuedRowHashes(qint64 id) {
    return guarded("Cannot read the rows of the sendout",
                   [&] { return SendoutLog::queuedHashes(m_db, id); });
}

int MailStoreLedger::releaseWaiting(qint64 id) {
    return guarded("Cannot release the mails of the sendout", [&] {
        SqliteTransaction transaction(m_db);
        const int released = SendoutLog::releaseWaiting(m_db, id);
        transaction.commit();
        return released;
    });
}

int MailStoreLedger::removeWaiting(qint64 id) {
    return guarded("Cannot remove the mails of the sendout", [&] {
        SqliteTransaction transaction(m_db);
        const QStringList items = SendoutLog::waitingItems(m_db, id);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QString& entryId : items) {
            SendoutLog::noteRemoved(m_db, entryId, now);
            StoredItem item;
            item.entryId = entryId;
            m_table.moveStored(item, outlook::olFolderDeletedItems);
        }
        transaction.commit();
        return int(items.size());
    });
}

bool MailStoreLedger::markBounced(const QString& messageId, const QString& recipient,
                                  const QDateTime& reported, const QString& reason) {
    return guarded("Cannot record the bounce", [&] {
        SqliteTransaction transaction(m_db);
        const bool found = SendoutLog::markBounced(m_db, messageId, recipient, reported, reason,
                                                   QDateTime::currentDateTimeUtc());
        transaction.commit();
        return found;
    });
}
