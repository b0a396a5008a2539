#pragma once

#include "platform/mail/store/MailItems.h"

class ItemTable;
class SqliteConnection;

// The folders and items of the mailbox over its SQLite connection.
class MailStoreItems : public MailItems {
public:
    MailStoreItems(SqliteConnection& db, ItemTable& table);

    QList<FolderInfo> folders() override;
    bool hasFolder(qint16 folder) override;
    int count(qint16 folder) override;
    std::optional<StoredItem> itemAt(qint16 folder, int index) override;
    QList<StoredItem> inFolder(qint16 folder) override;
    std::optional<StoredItem> find(const QString& entryId) override;
    void save(StoredItem& item) override;
    void saveAndMove(StoredItem& item, qint16 folder) override;
    void remove(const QString& entryId) override;
    int emptyFolder(qint16 folder) override;
    OutboxState outboxState() override;
    void readContent(const QString& hash,
                     const std::function<void(QByteArrayView)>& piece) override;

private:
    SqliteConnection& m_db;
    ItemTable& m_table;
};
