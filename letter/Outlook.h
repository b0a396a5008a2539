#pragma once

#include "letter/Unsubscribe.h"
#include "platform/component/Component.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

// What the program requires of the mail application: its namespace, the
// default folders, and mail items. Any call may fail; a failure is thrown as
// outlook::Error, and each operation of the program catches it and turns it
// into its own message.
namespace outlook {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Numbers of the default folders.
enum OlDefaultFolders : qint16 {
    olFolderDeletedItems = 3,
    olFolderOutbox = 4,
    olFolderSentMail = 5,
    olFolderInbox = 6,
    olFolderDrafts = 16,
};

class MAPIFolder;

class MailItem {
public:
    virtual ~MailItem() = default;

    virtual QString Subject() const = 0;
    virtual void setSubject(const QString& subject) = 0;
    virtual QString HTMLBody() const = 0;
    virtual void setHTMLBody(const QString& html) = 0;
    virtual QString To() const = 0;
    virtual void setTo(const QString& recipients) = 0;
    // Copy and blind-copy recipients and the reply address, each a line of
    // addresses separated by ";". Blind copies go in the envelope only.
    virtual QString CC() const = 0;
    virtual void setCC(const QString& recipients) = 0;
    virtual QString BCC() const = 0;
    virtual void setBCC(const QString& recipients) = 0;
    virtual QString ReplyTo() const = 0;
    virtual void setReplyTo(const QString& addresses) = 0;
    // The file names of the item's attachments, in order.
    virtual QStringList Attachments() const = 0;
    // Attaches the file at path under its own file name. Its content is
    // taken into the mailbox when the item is next stored (Save, Send, Move),
    // so a file changed afterwards does not change the item. Fails for a
    // path that is not a readable ordinary file.
    virtual void AddAttachment(const QString& path) = 0;
    // Position from 1 to Attachments().size().
    virtual void RemoveAttachment(int index) = 0;
    // Names the item for NameSpace::GetItemFromID; stable for the item's life.
    virtual QString EntryID() const = 0;
    // The unsubscribe header a draft gives its letters; none unless the
    // application keeps one.
    virtual Unsubscribe unsubscribeHeader() const { return {}; }

    // A new, separate item with the same content, in the same folder.
    virtual std::shared_ptr<MailItem> Copy() = 0;
    // Without modal: shows the item and returns. With modal: returns when the
    // user has closed the item window.
    virtual void Display(bool modal = false) = 0;
    virtual void Save() = 0;
    // Queues the item for sending; fails for a recipient line it cannot use.
    virtual void Send() = 0;
    // Moves the item and gives it back in its new folder.
    virtual std::shared_ptr<MailItem> Move(MAPIFolder& destination) = 0;
};

class ItemCollection {
public:
    virtual ~ItemCollection() = default;
    virtual int Count() const = 0;
    // Position from 1 to Count(), in a stable order.
    virtual std::shared_ptr<MailItem> Item(int index) = 0;
    // A new, empty mail item in the folder.
    virtual std::shared_ptr<MailItem> Add() = 0;
};

class MAPIFolder {
public:
    virtual ~MAPIFolder() = default;
    virtual std::shared_ptr<ItemCollection> Items() = 0;
    // Shows the folder in the mail window and returns.
    virtual void Display() = 0;
};

class NameSpace {
public:
    virtual ~NameSpace() = default;
    virtual std::shared_ptr<MAPIFolder> GetDefaultFolder(qint16 folder) = 0;
    virtual std::shared_ptr<MailItem> GetItemFromID(const QString& entryId) = 0;
};

// Created by CreateObject("Outlook.Application").
class Application : public Component {
public:
    // "9." followed by build numbers for the release whose operations this offers.
    virtual QString Version() const = 0;
    // Only "MAPI" (any letter case) is known.
    virtual std::shared_ptr<NameSpace> GetNamespace(const QString& type) = 0;
};

} // namespace outlook
