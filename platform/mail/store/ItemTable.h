#pragma once

#include "platform/mail/store/AttachmentIntake.h"
#include "platform/mail/store/StoredItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>

class SqliteConnection;
class SqliteStatement;

// The rows of the mail items, written and read inside the transactions of
// the mailbox's parts: the items and folders, the Outbox queue and the
// record of the sendouts all store and move items through it. Holds what
// stays the same for a connection: the folder numbers and what one item may
// carry in attachments.
class ItemTable {
public:
    explicit ItemTable(SqliteConnection& db);

    // The statement of the item columns readItem reads, for the given tail
    // ("WHERE ... ORDER BY ...").
    static QByteArray select(const char* tail);
    static StoredItem readItem(const SqliteStatement& row);
    // The item with its attachments and inline images, without content.
    StoredItem withAttachments(StoredItem item);

    bool hasFolder(qint16 folder);
    // What one item may carry in attachments when it is stored; none by
    // default. A change beyond them fails as refused.
    void setAttachmentLimits(const AttachmentIntake::Limits& limits) { m_limits = limits; }
    const AttachmentIntake::Limits& attachmentLimits() const { return m_limits; }

    // With an intake, the item's attachment rows are written too.
    void insert(StoredItem& item, AttachmentIntake* intake = nullptr);
    void update(StoredItem& item, AttachmentIntake* intake = nullptr);
    // Also sets the sent time when one is given.
    void moveStored(StoredItem& item, qint16 folder, const QDateTime& sent = QDateTime());
    // Stores the item (new or changed) in the folder; one going into the
    // Outbox gets its Message-ID here when it has none (and the token of its
    // first recipient when it offers an unsubscribe reply), and one leaving
    // the Outbox unsent is noted in the record of the sendouts.
    void storeAndMove(StoredItem& item, qint16 folder, AttachmentIntake& intake);
    void removeItem(const QString& entryId);

private:
    qint64 nextOrder(qint16 folder);
    void giveUnsubscribeToken(StoredItem& item);

    SqliteConnection& m_db;
    QSet<qint16> m_folderNumbers;
    AttachmentIntake::Limits m_limits;
    QByteArray m_unsubscribeKey; // read once, when first needed
};
