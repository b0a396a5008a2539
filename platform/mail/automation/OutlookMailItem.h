#pragma once

#include "letter/Outlook.h"
#include "letter/SampleDisplay.h"
#include "platform/mail/store/SendoutEntry.h"
#include "platform/mail/store/StoredItem.h"

#include <memory>

// Refuses a letter whose recipients the transport could not use, with the
// reason, as MailItem::Send does.
void checkRecipients(const Letter& letter);

class MailSession;

// A mail item of the mailbox. Property writes stay in the object until
// Save, Send or Move stores them. A new item (Items.Add) and a copy exist
// only in the object until they are first stored; reading the EntryID of
// such an item stores it, so the id always names a stored item.
class OutlookMailItem : public outlook::MailItem,
                        public SampleDisplay,
                        public std::enable_shared_from_this<OutlookMailItem> {
public:
    OutlookMailItem(std::shared_ptr<MailSession> session, StoredItem item);

    QString Subject() const override { return m_item.subject; }
    void setSubject(const QString& subject) override;
    QString HTMLBody() const override { return m_item.htmlBody; }
    void setHTMLBody(const QString& html) override;
    QString To() const override { return toLine(m_item.to); }
    void setTo(const QString& recipients) override;
    QString CC() const override { return toLine(m_item.cc); }
    void setCC(const QString& recipients) override;
    QString BCC() const override { return toLine(m_item.bcc); }
    void setBCC(const QString& recipients) override;
    QString ReplyTo() const override { return toLine(m_item.replyTo); }
    void setReplyTo(const QString& addresses) override;
    QStringList Attachments() const override;
    void AddAttachment(const QString& path) override;
    void RemoveAttachment(int index) override;
    QString EntryID() const override;
    Unsubscribe unsubscribeHeader() const override { return m_item.unsubscribe; }
    // For the item window of a draft; stored by the next Save.
    void setUnsubscribeHeader(const Unsubscribe& unsubscribe);

    std::shared_ptr<outlook::MailItem> Copy() override;
    void Display(bool modal = false) override;
    void Save() override;
    void Send() override;
    std::shared_ptr<outlook::MailItem> Move(outlook::MAPIFolder& destination) override;
    void DisplaySample() override;

    // For the item window.
    const StoredItem& stored() const { return m_item; }
    bool isDirty() const { return m_dirty; }
    // Only drafts can be changed; mail that was sent, queued or received is read-only.
    bool isEditable() const { return m_item.folder == 16; }
    MailSession& session() const { return *m_session; }
    // Shown as the sample of a sendout (DisplaySample): its window can send
    // it to the user as a test.
    bool isSample() const { return m_sample; }

    // A new item with the content of item, in the same folder, not stored
    // yet. Only the images item shows are trusted in it: the values a
    // sendout merges into it come from outside.
    static StoredItem copyOf(const StoredItem& item);

private:
    void store() const;

    std::shared_ptr<MailSession> m_session;
    mutable StoredItem m_item;
    mutable bool m_dirty = false;
    bool m_sample = false;
};
