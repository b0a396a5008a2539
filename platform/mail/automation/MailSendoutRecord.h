#pragma once

#include "address/Mailbox.h"
#include "letter/SendoutRecord.h"
#include "platform/mail/store/AttachmentHashes.h"
#include "platform/mail/store/MailStore.h"
#include "platform/mail/store/SendoutEntry.h"
#include "platform/mail/store/SendoutMail.h"
#include "platform/mail/store/StoredItem.h"

#include <QList>
#include <QSet>

#include <memory>
#include <vector>

class MailSession;

// The record of one sendout in the mailbox of the session. Made on the
// session's thread; from then on used by one thread, the one that runs the
// sendout, which opens a connection of its own to the mailbox on first use
// and tells the session of what it queued only in ways safe from any thread.
// Rows are kept in memory until their group is written; each file a row
// names is read once for the whole sendout while it stays unchanged.
class MailSendoutRecord : public SendoutRecord {
public:
    explicit MailSendoutRecord(const std::shared_ptr<MailSession>& session);
    ~MailSendoutRecord() override;

    bool hasUnfinished(const Work& work) override;
    void begin(const Work& work, bool continuing) override;
    bool alreadyQueued(const QString& cellsHash) const override;
    void queue(const Letter& letter, const Row& row) override;
    void discard(const Letter& letter) override;
    void skipped(const Row& row, Skip why, const QString& reason = QString()) override;
    qint64 writeGroup() override;
    void end(Ending ending, qint64 rowsRead, qint64 alreadySent) override;

    static SendoutEntry entryFor(const Work& work);

private:
    // This record's connection to the mailbox; opened on first use, on the
    // thread that uses the record. Throws outlook::Error when it cannot be.
    MailStore& store();
    SendoutRowEntry entryFor(const Row& row) const;
    SendoutRowEntry skippedEntry(const Row& row, Skip why, const QString& reason) const;
    // The latest sendout of the same work, when it did not finish.
    std::optional<SendoutEntry> unfinished(const Work& work);
    // The mail of a letter: a copy of the draft that holds it.
    StoredItem mailOf(const Letter& letter) const;
    // Keeps a mail that could not be queued in Deleted Items, where it can.
    void keepUnsent(StoredItem mail);
    // Writes the group's mails one by one, after the group as a whole
    // failed; gives how many could not be written.
    qint64 writeOneByOne();
    // The Outbox got mail: the session's delivery and windows are told.
    void tellQueued();

    const MailStore::Sibling m_sibling;
    const std::weak_ptr<MailSession> m_session;
    const Mailbox m_sender;
    std::unique_ptr<MailStore> m_store;
    qint64 m_id = 0;
    // A copy of the sendout's draft, made when it begins (see
    // OutlookMailItem::copyOf).
    std::optional<StoredItem> m_draft;
    QSet<QString> m_queued;
    // The mails wait in the Outbox until then, when valid.
    QDateTime m_startAt;
    // The group being gathered: its rows that made no mail, and its mails.
    QList<SendoutRowEntry> m_pending;
    std::vector<SendoutMail> m_group;
    AttachmentHashes m_hashes;
};
