#include "platform/mail/automation/OutlookMailItem.h"

#include "platform/mail/automation/MailDisplay.h"
#include "platform/mail/automation/MailSession.h"
#include "platform/mail/automation/OutlookErrors.h"
#include "platform/mail/automation/OutlookFolder.h"
#include "platform/mail/store/HtmlImages.h"
#include "platform/mail/store/MailboxFiles.h"

#include "address/RecipientRule.h"
#include "letter/AttachmentLimits.h"
#include "letter/MessageId.h"

#include <QDir>
#include <QFileInfo>

OutlookMailItem::OutlookMailItem(std::shared_ptr<MailSession> session, StoredItem item)
    : m_session(std::move(session)), m_item(std::move(item)) {
    m_dirty = !m_item.isStored();
}

void OutlookMailItem::setSubject(const QString& subject) {
    m_item.subject = subject;
    m_dirty = true;
}

void OutlookMailItem::setHTMLBody(const QString& html) {
    m_item.htmlBody = html;
    m_dirty = true;
}

void OutlookMailItem::setTo(const QString& recipients) {
    m_item.to = RecipientRule::read(recipients);
    m_dirty = true;
}

void OutlookMailItem::setCC(const QString& recipients) {
    m_item.cc = RecipientRule::read(recipients);
    m_dirty = true;
}

void OutlookMailItem::setBCC(const QString& recipients) {
    m_item.bcc = RecipientRule::read(recipients);
    m_dirty = true;
}

void OutlookMailItem::setReplyTo(const QString& addresses) {
    m_item.replyTo = RecipientRule::read(addresses);
    m_dirty = true;
}

void OutlookMailItem::setUnsubscribeHeader(const Unsubscribe& unsubscribe) {
    m_item.unsubscribe = unsubscribe;
    m_item.unsubscribe.token.clear();
    m_dirty = true;
}

QStringList OutlookMailItem::Attachments() const {
    QStringList names;
    for (const LetterFile& attachment : m_item.attachments)
        names << attachment.fileName;
    return names;
}

void OutlookMailItem::AddAttachment(const QString& path) {
    // Judged by the file's kind without opening it (a pipe or a device could
    // block); a symbolic link counts as the file it points to, under its own name.
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
        throw outlook::Error(QStringLiteral("The file %1 cannot be attached: it is not a "
                                            "readable file.")
                                 .arg(QDir::toNativeSeparators(path))
                                 .toStdString());
    if (MailboxFiles::contains(m_session->store().path(), path))
        throw outlook::Error(QStringLiteral("The file %1 cannot be attached: it belongs to the "
                                            "mailbox the program has open; attach a copy of it "
                                            "instead.")
                                 .arg(QDir::toNativeSeparators(path))
                                 .toStdString());
    if (m_item.attachments.size() >= AttachmentLimits::kMaxFilesPerMail)
        throw outlook::Error(QStringLiteral("The file %1 cannot be attached: a mail carries at "
                                            "most %2 attachments.")
                                 .arg(QDir::toNativeSeparators(path))
                                 .arg(AttachmentLimits::kMaxFilesPerMail)
                                 .toStdString());
    LetterFile attachment;
    attachment.fileName = file.fileName();
    attachment.path = file.absoluteFilePath();
    attachment.size = file.size();
    m_item.attachments << attachment;
    m_dirty = true;
}

void OutlookMailItem::RemoveAttachment(int index) {
    if (index < 1 || index > m_item.attachments.size())
        throw outlook::Error("There is no attachment at that position.");
    m_item.attachments.removeAt(index - 1);
    m_dirty = true;
}

void OutlookMailItem::store() const {
    asOutlookCall([&] { m_session->store().items().save(m_item); });
    m_dirty = false;
    m_session->changedHere();
}

QString OutlookMailItem::EntryID() const {
    if (!m_item.isStored())
        store();
    return m_item.entryId;
}

StoredItem OutlookMailItem::copyOf(const StoredItem& item) {
    StoredItem copy;
    static_cast<Letter&>(copy) = item;
    copy.messageId.clear();
    copy.unsubscribe.token.clear();
    copy.inlineImages.clear();
    copy.folder = item.folder;
    QSet<QString> images;
    for (const HtmlImages::Source& source : HtmlImages::sources(item.htmlBody))
        if (!item.trustedImageSources || item.trustedImageSources->contains(source.value))
            images.insert(source.value);
    copy.trustedImageSources = images;
    copy.sender = item.sender;
    return copy;
}

std::shared_ptr<outlook::MailItem> OutlookMailItem::Copy() {
    return std::make_shared<OutlookMailItem>(m_session, copyOf(m_item));
}

void OutlookMailItem::Display(bool modal) {
    if (const MailDisplay::ItemHook hook = MailDisplay::itemHook()) {
        hook(*this, modal);
        return;
    }
    const MailDisplay::ItemOpener& open = MailDisplay::itemOpener();
    if (!open)
        throw outlook::Error("No window can show the item.");
    open(shared_from_this(), modal);
}

void OutlookMailItem::DisplaySample() {
    m_sample = true;
    Display(true);
}

void OutlookMailItem::Save() {
    store();
}

void checkRecipients(const Letter& letter) {
    if (!allUsable(letter.to))
        throw outlook::Error("The recipient line holds no address that mail can be sent to.");
    // The copy, blind-copy and reply lines are optional, but what they hold
    // must be usable: the transport would refuse the mail for it later.
    const std::pair<const MailboxList*, const char*> lines[] = {
        {&letter.cc, "The copy (Cc) line"},
        {&letter.bcc, "The blind-copy (Bcc) line"},
        {&letter.replyTo, "The reply address line"}};
    for (const auto& [list, what] : lines)
        if (!list->isEmpty() && !allUsable(*list))
            throw outlook::Error(std::string(what) +
                                 " holds an entry that is no address mail can be sent to.");
}

void OutlookMailItem::Send() {
    checkRecipients(m_item);
    if (m_item.messageId.isEmpty())
        m_item.messageId = newMessageId(m_session->sender());
    asOutlookCall([&] { m_session->store().items().saveAndMove(m_item, outlook::olFolderOutbox); });
    m_dirty = false;
    m_session->changedHere(true);
}

std::shared_ptr<outlook::MailItem> OutlookMailItem::Move(outlook::MAPIFolder& destination) {
    auto* folder = dynamic_cast<OutlookFolder*>(&destination);
    if (!folder)
        throw outlook::Error("The folder does not belong to this mailbox.");
    asOutlookCall([&] { m_session->store().items().saveAndMove(m_item, folder->number()); });
    m_dirty = false;
    m_session->changedHere(folder->number() == outlook::olFolderOutbox);
    return shared_from_this();
}
