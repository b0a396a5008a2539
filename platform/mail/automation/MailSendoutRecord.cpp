#include "platform/mail/automation/MailSendoutRecord.h"

#include "letter/MessageId.h"
#include "letter/Outlook.h"
#include "platform/mail/automation/MailSession.h"
#include "platform/mail/automation/OutlookErrors.h"
#include "platform/mail/automation/OutlookMailItem.h"

MailSendoutRecord::MailSendoutRecord(const std::shared_ptr<MailSession>& session)
    : m_sibling(session->store().sibling()), m_session(session), m_sender(session->sender()) {}

MailSendoutRecord::~MailSendoutRecord() = default;

MailStore& MailSendoutRecord::store() {
    if (!m_store) {
        QString why;
        m_store = MailStore::open(m_sibling, &why);
        if (!m_store)
            throw outlook::Error(why.toStdString());
    }
    return *m_store;
}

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

SendoutRowEntry MailSendoutRecord::skippedEntry(const Row& row, Skip why,
                                                const QString& reason) const {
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
    case Skip::DoNotMail:
        entry.state = SendoutRowEntry::State::SkippedDoNotMail;
        break;
    }
    entry.reply = reason;
    entry.updated = QDateTime::currentDateTimeUtc();
    return entry;
}

std::optional<SendoutEntry> MailSendoutRecord::unfinished(const Work& work) {
    const SendoutEntry wanted = entryFor(work);
    const QList<SendoutEntry> all = asOutlookCall([&] { return store().ledger().sendouts(); });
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
    entry.sender = m_sender.comparableAddress();
    if (continuing) {
        if (const std::optional<SendoutEntry> earlier = unfinished(work)) {
            entry.continues = earlier->id;
            m_queued = asOutlookCall([&] { return store().ledger().queuedRowHashes(earlier->id); });
        }
    }
    const std::optional<StoredItem> draft =
        asOutlookCall([&] { return store().items().find(work.draftEntryId); });
    if (!draft)
        throw outlook::Error("The draft of the sendout no longer exists.");
    m_startAt = work.startAt;
    // Made once: every row's mail starts from the same copy.
    m_draft = OutlookMailItem::copyOf(*draft);
    m_id = asOutlookCall([&] { return store().ledger().beginSendout(entry); });
    if (const std::shared_ptr<MailSession> session = m_session.lock())
        session->changedElsewhere();
}

bool MailSendoutRecord::alreadyQueued(const QString& cellsHash) const {
    return m_queued.contains(cellsHash);
}

StoredItem MailSendoutRecord::mailOf(const Letter& letter) const {
    StoredItem mail = *m_draft;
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
        mail.messageId = newMessageId(m_sender);
    // The files are read here, on the sendout's thread and outside any
    // transaction; the group's transaction only copies what the mailbox lacks.
    m_group.push_back(asOutlookCall(
        [&] { return store().ledger().prepareForSendout(mail, entryFor(row), &m_hashes); }));
}

void MailSendoutRecord::keepUnsent(StoredItem mail) {
    try {
        mail.inlineImages.clear();
        store().items().saveAndMove(mail, outlook::olFolderDeletedItems);
    } catch (const std::exception&) {
        // The letter is lost with its reason in the record, as a copy that
        // cannot be moved stays where it is.
    }
}

void MailSendoutRecord::discard(const Letter& letter) {
    if (!m_draft)
        return;
    keepUnsent(mailOf(letter));
    if (const std::shared_ptr<MailSession> session = m_session.lock())
        session->changedElsewhere();
}

void MailSendoutRecord::skipped(const Row& row, Skip why, const QString& reason) {
    if (m_id == 0)
        return;
    m_pending << skippedEntry(row, why, reason);
}

qint64 MailSendoutRecord::writeGroup() {
    if (m_id == 0 || (m_group.empty() && m_pending.isEmpty()))
        return 0;
    qint64 failed = 0;
    try {
        store().ledger().queueGroup(m_group, m_pending);
        m_pending.clear();
        for (SendoutMail& mail : m_group) {
            if (mail.refused.isEmpty())
                continue;
            // As a letter whose queueing failed: skipped with the reason,
            // and kept in Deleted Items.
            m_pending << skippedEntry(mail.row, Skip::SendFailed, mail.refused);
            keepUnsent(std::move(mail.item));
            ++failed;
        }
    } catch (const std::exception&) {
        failed = writeOneByOne();
    }
    const bool queued = m_group.size() > std::size_t(failed);
    m_group.clear();
    if (const std::shared_ptr<MailSession> session = m_session.lock()) {
        if (queued)
            session->queuedElsewhere();
        else
            session->changedElsewhere();
    }
    return failed;
}

qint64 MailSendoutRecord::writeOneByOne() {
    qint64 failed = 0;
    for (SendoutMail& mail : m_group) {
        std::vector<SendoutMail> one;
        one.push_back(std::move(mail));
        QString reason;
        try {
            store().ledger().queueGroup(one, m_pending);
            m_pending.clear();
            reason = one.front().refused;
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        }
        mail = std::move(one.front());
        if (reason.isEmpty())
            continue;
        m_pending << skippedEntry(mail.row, Skip::SendFailed, reason);
        keepUnsent(std::move(mail.item));
        ++failed;
    }
    return failed;
}

void MailSendoutRecord::end(Ending ending, qint64 rowsRead, qint64 alreadySent) {
    if (m_id == 0)
        return;
    writeGroup();
    const SendoutEntry::Ending stored = ending == Ending::Completed
                                            ? SendoutEntry::Ending::Completed
                                        : ending == Ending::Stopped ? SendoutEntry::Ending::Stopped
                                                                    : SendoutEntry::Ending::Failed;
    try {
        store().ledger().endSendout(m_id, stored, rowsRead, alreadySent, m_pending);
        m_pending.clear();
    } catch (const std::exception&) {
        // The entry stays without an end and reads as cut off.
    }
    m_id = 0;
    if (const std::shared_ptr<MailSession> session = m_session.lock())
        session->changedElsewhere();
}
