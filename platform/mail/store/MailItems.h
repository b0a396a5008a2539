#pragma once

#include "platform/mail/store/FolderInfo.h"
#include "platform/mail/store/MailStoreError.h"
#include "platform/mail/store/OutboxState.h"
#include "platform/mail/store/StoredItem.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The folders of the mailbox and their items, as the user's side (the mail
// application's objects, the mail windows) reads and changes them. Every
// change is one transaction, so a crash never leaves a half-written item.
// Throws MailStoreError when the mailbox cannot do what was asked.
class MailItems {
public:
    virtual ~MailItems() = default;

    virtual QList<FolderInfo> folders() = 0;
    virtual bool hasFolder(qint16 folder) = 0;
    virtual int count(qint16 folder) = 0;
    // The item at a position from 0 in the folder's stable order.
    virtual std::optional<StoredItem> itemAt(qint16 folder, int index) = 0;
    virtual QList<StoredItem> inFolder(qint16 folder) = 0;
    virtual std::optional<StoredItem> find(const QString& entryId) = 0;

    // Stores a new item (giving it its entry id and order) or the changed
    // content of a stored one. Fails when the stored item no longer exists.
    virtual void save(StoredItem& item) = 0;
    // Saves the item and moves it to the folder in one transaction. An item
    // moved into the Outbox starts with a clean delivery state.
    virtual void saveAndMove(StoredItem& item, qint16 folder) = 0;
    virtual void remove(const QString& entryId) = 0;
    // Deletes every item of the folder; gives how many went.
    virtual int emptyFolder(qint16 folder) = 0;

    virtual OutboxState outboxState() = 0;
    // Hands the content of an attachment, named by its contentHash, to piece
    // in order, a piece at a time.
    virtual void readContent(const QString& hash,
                             const std::function<void(QByteArrayView)>& piece) = 0;
};
