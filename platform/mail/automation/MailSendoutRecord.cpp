#include "platform/mail/automation/MailSendoutRecord.h"

#include "letter/MessageId.h"
#include "letter/Outlook.h"
#include "platform/mail/automation/MailSession.h"
#include "platform/mail/automation/OutlookErrors.h"
#include "platform/mail/automation/OutlookMailItem.h"

MailSendoutRecord::MailSendoutRecord(std::shared_ptr<MailSession> session)
    : m_session(std::move(session)) {}

SendoutEntry MailSendoutRecord::entryFor(const Work& work) {
    // The work comes without passwords (see SendoutRecord::Work).
    SendoutEntry entry;
    static_cast<Work&>(entry) = work;
    return entry;
}

SendoutRowEntry MailSendoutRecord::entryFor(const Row& row) const {
    SendoutRowEntry entry;
    static_cast<Row&>(entry) = row;
    entry.sendout = m_id;
    return entry;
}

std::optional<SendoutEntry> MailSendoutRecord::unfinished(const Work& work) {
    const SendoutEntry wanted = entryFor(work);
    const QList<SendoutEntry> all =
        asOutlookCall([&] { return m_session->store().ledger().sendouts(); });
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (!it->sameWorkAs(wanted))
            continue;
        if (it->isUnfinished())
            return *it;
        return std::nullopt;
    }
    return std::nullopt;
}

bool MailSendoutRecord::hasUnfinished(const Work& work) {
    return unfinished(work).has_value();
}

void MailSendoutRecord::begin(const Work& work, bool continuing) {
    SendoutEntry entry = entryFor(work);
    if (continuing) {
        if (const std::optional<SendoutEntry> earlier = unfinished(work)) {
            entry.continues = earlier->id;
            m_queued = asOutlookCall(
                [&] { return m_session->store().ledger().queuedRowHashes(earlier->id); });
        }
    }
    m_draft = asOutlookCall([&] { return m_session->store().items().find(work.draftEntryId); });
    if (!m_draft)
        throw outlook::Error("The draft of the sendout no longer exists.");
    m_startAt = work.startAt;
    m_id = asOutlookCall([&] { return m_session->store().ledger().beginSendout(entry); });
    m_session->changedHere();
}

bool MailSendoutRecord::alreadyQueued(const QString& cellsHash) const {
    return m_queued.contains(cellsHash);
}

StoredItem MailSendoutRecord::mailOf(const Letter& letter) const {
    StoredItem mail = OutlookMailItem::copyOf(*m_draft);
    const QList<LetterFile> draftFiles = mail.attachments;
    static_cast<Letter&>(mail) = letter;
    mail.attachments = draftFiles + letter.attachments;
    mail.inlineImages.clear();
    mail.nextAttempt = m_startAt;
    return mail;
}

void MailSendoutRecord::queue(const Letter& letter, const Row& row) {
    if (m_id == 0)
        throw outlook::Error("The sendout was not begun.");
    StoredItem mail = mailOf(letter);
    checkRecipients(mail);
    if (mail.messageId.isEmpty())
        mail.messageId = newMessageId(m_session->sender());
    SendoutRowEntry entry = entryFor(row);
    asOutlookCall([&] { m_session->store().ledger().queueForSendout(mail, entry, m_pending); });
    m_pending.clear();
    m_session->changedHere(true);
}

void MailSendoutRecord::discard(const Letter& letter) {
    if (!m_draft)
        return;
    try {
        StoredItem mail = mailOf(letter);
        m_session->store().items().saveAndMove(mail, outlook::olFolderDeletedItems);
        m_session->changedHere();
    } catch (const std::exception&) {
        // The letter is lost with its reason in the record, as a copy that
        // cannot be moved stays where it is.
    }
}

void MailSendoutRecord::skipped(const Row& row, Skip why, const QString& reason) {
    if (m_id == 0)
        return;
    SendoutRowEntry entry = entryFor(row);
    switch (why) {
    case Skip::InvalidAddress:
        entry.state = SendoutRowEntry::State::SkippedAddress;
        break;
    case Skip::SendFailed:
        entry.state = SendoutRowEntry::State::SkippedSend;
        break;
    case Skip::Attachment:
        entry.state = SendoutRowEntry::State::SkippedAttachment;
        break;
    }
    entry.reply = reason;
    entry.updated = QDateTime::currentDateTimeUtc();
    m_pending << entry;
    if (m_pending.size() < kPendingRows)
        return;
    try {
        m_session->store().ledger().recordSendoutRows(m_pending);
        m_pending.clear();
    } catch (const MailStoreError&) {
        // They go with the next mail or the end.
    }
}

void MailSendoutRecord::end(Ending ending, qint64 rowsRead, qint64 alreadySent) {
    if (m_id == 0)
        return;
    const SendoutEntry::Ending stored = ending == Ending::Completed
                                            ? SendoutEntry::Ending::Completed
                                        : ending == Ending::Stopped ? SendoutEntry::Ending::Stopped
                                                                    : SendoutEntry::Ending::Failed;
    try {
        m_session->store().ledger().endSendout(m_id, stored, rowsRead, alreadySent, m_pending);
        m_pending.clear();
    } catch (const MailStoreError&) {
        // The entry stays without an end and reads as cut off.
    }
    m_id = 0;
    m_session->changedHere();
}
