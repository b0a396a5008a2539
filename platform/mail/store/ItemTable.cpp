#include "platform/mail/store/ItemTable.h"

#include "letter/MessageId.h"
#include "letter/Outlook.h"
#include "letter/UnsubscribeToken.h"
#include "platform/mail/store/DoNotMailLog.h"
#include "platform/mail/store/GuardedCall.h"
#include "platform/mail/store/RecipientColumn.h"
#include "platform/mail/store/SendoutLog.h"
#include "platform/mail/store/SqliteConnection.h"
#include "platform/mail/store/SqliteStatement.h"
#include "platform/mail/store/StoredTime.h"
#include "platform/mail/store/UnsubscribeColumn.h"

#include <QRandomGenerator>

#include <sqlite3.h>

#include <array>

using StoredTime::fromStored;
using StoredTime::toStored;

namespace {

constexpr const char* kItemColumns =
    "entry_id, folder, ord, subject,"
    " coalesce((SELECT html FROM bodies WHERE bodies.item = items.id), ''),"
    " to_list, sender, created, modified, sent, attempts, next_attempt, last_error,"
    " message_id, cc_list, bcc_list, reply_to_list, unsubscribe";

// 128 bits from the system's cryptographic random source, as hex.
QString newEntryId() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString id;
    for (quint32 word : words)
        id += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return id.toUpper();
}

MailStoreError noFolder(qint16 folder) {
    return MailStoreError(QStringLiteral("The mailbox has no folder %1.").arg(folder));
}

} // namespace

ItemTable::ItemTable(SqliteConnection& db) : m_db(db) {}

QByteArray ItemTable::select(const char* tail) {
    return QByteArray("SELECT ") + kItemColumns + " FROM items " + tail;
}

StoredItem ItemTable::readItem(const SqliteStatement& row) {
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
    item.unsubscribe = UnsubscribeColumn::read(row.text(17));
    return item;
}

StoredItem ItemTable::withAttachments(StoredItem item) {
    AttachmentIntake::load(m_db, item);
    return item;
}

bool ItemTable::hasFolder(qint16 folder) {
    // The folders are fixed for the life of a schema version: read them once.
    if (m_folderNumbers.isEmpty()) {
        guarded("Cannot read the folders", [&] {
            SqliteStatement rows(m_db, "SELECT number FROM folders");
            while (rows.step())
                m_folderNumbers.insert(qint16(rows.integer(0)));
        });
    }
    return m_folderNumbers.contains(folder);
}

qint64 ItemTable::nextOrder(qint16 folder) {
    // The order only ranks the items of one folder, so the next number is one
    // above the folder's last: read from the end of the folder index, which
    // the insert touches anyway, instead of writing a shared counter page with
    // every mail. Called inside the write transaction, so no other connection
    // can take the same number.
    SqliteStatement last(m_db, "SELECT coalesce(max(ord), 0) + 1 FROM items WHERE folder = ?");
    last.bind(1, int(folder));
    if (!last.step())
        throw MailStoreError(QStringLiteral("Cannot read the order of the folder."));
    return last.integer(0);
}

void ItemTable::insert(StoredItem& item, AttachmentIntake* intake) {
    if (!hasFolder(item.folder))
        throw noFolder(item.folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    StoredItem stored = item;
    stored.entryId = newEntryId();
    stored.order = nextOrder(stored.folder);
    if (!stored.created.isValid())
        stored.created = now;
    stored.modified = now;
    SqliteStatement row(m_db, "INSERT INTO items(entry_id, folder, ord, subject, to_list,"
                              " sender, created, modified, sent, message_id, cc_list, bcc_list,"
                              " reply_to_list, unsubscribe, next_attempt)"
                              " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    row.bind(1, stored.entryId).bind(2, int(stored.folder)).bind(3, stored.order);
    row.bind(4, stored.subject).bind(5, RecipientColumn::write(stored.to)).bind(6, stored.sender);
    row.bind(7, toStored(stored.created)).bind(8, toStored(stored.modified));
    if (stored.sent.isValid())
        row.bind(9, toStored(stored.sent));
    row.bind(10, stored.messageId).bind(11, RecipientColumn::write(stored.cc));
    row.bind(12, RecipientColumn::write(stored.bcc))
        .bind(13, RecipientColumn::write(stored.replyTo));
    row.bind(14, UnsubscribeColumn::write(stored.unsubscribe));
    // A new item enters the Outbox due at once, or at the time it is to wait for.
    row.bind(15, stored.folder == outlook::olFolderOutbox ? toStored(stored.nextAttempt) : 0);
    row.run();
    SqliteStatement body(m_db, "INSERT INTO bodies(item, html) VALUES(last_insert_rowid(), ?)");
    body.bind(1, stored.htmlBody);
    body.run();
    // A new item without files has no rows to write or replace.
    if (intake && (!stored.attachments.isEmpty() || !stored.inlineImages.isEmpty()))
        intake->write(m_db, stored);
    item = stored;
}

void ItemTable::update(StoredItem& item, AttachmentIntake* intake) {
    SqliteStatement row(m_db, "UPDATE items SET subject = ?, to_list = ?, modified = ?,"
                              " message_id = ?, cc_list = ?, bcc_list = ?, reply_to_list = ?,"
                              " unsubscribe = ? WHERE entry_id = ?");
    row.bind(1, item.subject).bind(2, RecipientColumn::write(item.to));
    row.bind(3, toStored(QDateTime::currentDateTimeUtc())).bind(4, item.messageId);
    row.bind(5, RecipientColumn::write(item.cc)).bind(6, RecipientColumn::write(item.bcc));
    row.bind(7, RecipientColumn::write(item.replyTo));
    row.bind(8, UnsubscribeColumn::write(item.unsubscribe)).bind(9, item.entryId);
    row.run();
    if (sqlite3_changes(m_db.handle()) == 0)
        throw MailStoreError(QStringLiteral("The item no longer exists."));
    SqliteStatement body(m_db, "INSERT OR REPLACE INTO bodies(item, html)"
                               " SELECT id, ? FROM items WHERE entry_id = ?");
    body.bind(1, item.htmlBody).bind(2, item.entryId);
    body.run();
    if (intake)
        intake->write(m_db, item);
}

void ItemTable::moveStored(StoredItem& item, qint16 folder, const QDateTime& sent) {
    if (!hasFolder(folder))
        throw noFolder(folder);
    const qint64 order = nextOrder(folder);
    // One statement: SQLite writes the whole row for every update of it.
    SqliteStatement row(m_db, "UPDATE items SET folder = ?, ord = ?, attempts = 0,"
                              " next_attempt = 0, last_attempt = 0, last_error = '',"
                              " sent = coalesce(?, sent) WHERE entry_id = ?");
    row.bind(1, int(folder)).bind(2, order).bind(4, item.entryId);
    if (sent.isValid())
        row.bind(3, toStored(sent));
    row.run();
    if (sqlite3_changes(m_db.handle()) == 0)
        throw MailStoreError(QStringLiteral("The item no longer exists."));
    item.folder = folder;
    item.order = order;
    item.attempts = 0;
    item.nextAttempt = QDateTime();
    item.lastError.clear();
}

void ItemTable::storeAndMove(StoredItem& item, qint16 folder, AttachmentIntake& intake) {
    const bool toOutbox = folder == outlook::olFolderOutbox;
    if (toOutbox && item.messageId.isEmpty())
        item.messageId = newMessageId();
    if (toOutbox)
        giveUnsubscribeToken(item);
    if (item.isStored()) {
        if (!toOutbox)
            SendoutLog::noteRemoved(m_db, item.entryId, QDateTime::currentDateTimeUtc());
        update(item, &intake);
        moveStored(item, folder);
    } else {
        item.folder = folder;
        insert(item, &intake);
    }
}

void ItemTable::giveUnsubscribeToken(StoredItem& item) {
    if (item.unsubscribe.kind != Unsubscribe::Kind::Reply || !item.unsubscribe.token.isEmpty())
        return;
    if (m_unsubscribeKey.isEmpty())
        m_unsubscribeKey = DoNotMailLog::unsubscribeKey(m_db);
    const QString address = item.to.isEmpty() ? QString() : item.to.first().comparableAddress();
    item.unsubscribe.token = UnsubscribeToken::make(m_unsubscribeKey, address);
}

void ItemTable::removeItem(const QString& entryId) {
    SqliteStatement row(m_db, "DELETE FROM items WHERE entry_id = ?");
    row.bind(1, entryId);
    row.run();
}
