#include "platform/mail/store/MailStoreLedger.h"

#include "letter/Outlook.h"
#include "platform/mail/store/AttachmentIntake.h"
#include "platform/mail/store/GuardedCall.h"
#include "platform/mail/store/ItemTable.h"
#include "platform/mail/store/RunningSendouts.h"
#include "platform/mail/store/SendoutLog.h"
#include "platform/mail/store/SqliteTransaction.h"

namespace {

bool carriesFiles(const StoredItem& item) {
    return !item.attachments.isEmpty() || !item.inlineImages.isEmpty();
}

} // namespace

MailStoreLedger::MailStoreLedger(SqliteConnection& db, ItemTable& table,
                                 std::shared_ptr<RunningSendouts> running)
    : m_db(db), m_table(table), m_running(std::move(running)) {}

qint64 MailStoreLedger::beginSendout(SendoutEntry& entry) {
    return guarded("Cannot record the sendout", [&] {
        SqliteTransaction transaction(m_db);
        SendoutEntry begun = entry;
        begun.started = QDateTime::currentDateTimeUtc();
        begun.id = SendoutLog::insertSendout(m_db, begun);
        SendoutLog::cutOff(m_db, begun.continues, begun.started);
        transaction.commit();
        m_running->insert(begun.id);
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
        m_running->remove(id);
    });
}

void MailStoreLedger::queueForSendout(StoredItem& item, SendoutRowEntry& row,
                                      const QList<SendoutRowEntry>& rowsBefore) {
    std::vector<SendoutMail> mails;
    mails.push_back(prepareForSendout(item, row, nullptr));
    queueGroup(mails, rowsBefore);
    if (!mails.front().refused.isEmpty())
        throw MailStoreError(mails.front().refused);
    item = mails.front().item;
    row = mails.front().row;
}

SendoutMail MailStoreLedger::prepareForSendout(StoredItem item, const SendoutRowEntry& row,
                                               AttachmentHashes* known) {
    SendoutMail mail;
    mail.intake = std::make_unique<AttachmentIntake>(item, true, m_table.attachmentLimits(),
                                                     m_db.path(), known);
    mail.item = std::move(item);
    mail.row = row;
    return mail;
}

void MailStoreLedger::queueGroup(std::vector<SendoutMail>& mails,
                                 const QList<SendoutRowEntry>& rowsWithoutMail) {
    guarded("Cannot move the item", [&] {
        std::vector<std::pair<StoredItem, SendoutRowEntry>> written(mails.size());
        SqliteTransaction transaction(m_db);
        for (const SendoutRowEntry& row : rowsWithoutMail)
            SendoutLog::insertRow(m_db, row);
        for (std::size_t i = 0; i < mails.size(); ++i) {
            SendoutMail& mail = mails[i];
            mail.refused.clear();
            // Only copying a file can refuse one mail alone; the mails
            // without files go without a savepoint of their own.
            const bool withFiles = carriesFiles(mail.item);
            if (withFiles)
                m_db.exec("SAVEPOINT sendout_mail");
            try {
                StoredItem stored = mail.item;
                m_table.storeAndMove(stored, outlook::olFolderOutbox, *mail.intake);
                SendoutRowEntry entry = mail.row;
                entry.state = SendoutRowEntry::State::Queued;
                entry.item = stored.entryId;
                entry.messageId = stored.messageId;
                entry.queued = stored.modified;
                entry.updated = stored.modified;
                SendoutLog::insertRow(m_db, entry);
                if (withFiles)
                    m_db.exec("RELEASE sendout_mail");
                written[i] = {std::move(stored), std::move(entry)};
            } catch (const MailStoreError& e) {
                if (!withFiles || e.cause() != MailStoreError::Cause::Refused)
                    throw;
                m_db.exec("ROLLBACK TO sendout_mail");
                m_db.exec("RELEASE sendout_mail");
                mail.refused = QString::fromUtf8(e.what());
            }
        }
        transaction.commit();
        for (std::size_t i = 0; i < mails.size(); ++i) {
            if (!mails[i].refused.isEmpty())
                continue;
            mails[i].item = std::move(written[i].first);
            mails[i].row = std::move(written[i].second);
        }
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
                   [&] { return SendoutLog::sendouts(m_db, m_running->ids()); });
}

std::optional<SendoutEntry> MailStoreLedger::sendout(qint64 id) {
    return guarded("Cannot read the sendout", [&]() -> std::optional<SendoutEntry> {
        const QList<SendoutEntry> found = SendoutLog::sendouts(m_db, m_running->ids(), id);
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
