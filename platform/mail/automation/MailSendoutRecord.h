#pragma once

#include "letter/SendoutRecord.h"
#include "platform/mail/store/SendoutEntry.h"
#include "platform/mail/store/StoredItem.h"

#include <QList>
#include <QSet>

#include <memory>

class MailSession;

// The record of one sendout in the mailbox of the session. Rows that made no
// mail wait in memory and are written with the next mail, or at the end.
class MailSendoutRecord : public SendoutRecord {
public:
    explicit MailSendoutRecord(std::shared_ptr<MailSession> session);

    bool hasUnfinished(const Work& work) override;
    void begin(const Work& work, bool continuing) override;
    bool alreadyQueued(const QString& cellsHash) const override;
    void queue(const Letter& letter, const Row& row) override;
    void discard(const Letter& letter) override;
    void skipped(const Row& row, Skip why, const QString& reason = QString()) override;
    void end(Ending ending, qint64 rowsRead, qint64 alreadySent) override;

    static SendoutEntry entryFor(const Work& work);

private:
    SendoutRowEntry entryFor(const Row& row) const;
    // The latest sendout of the same work, when it did not finish.
    std::optional<SendoutEntry> unfinished(const Work& work);
    // The mail of a letter: a copy of the draft that holds it.
    StoredItem mailOf(const Letter& letter) const;

    // Rows that made no mail are written in groups of this many at most.
    static constexpr int kPendingRows = 200;

    std::shared_ptr<MailSession> m_session;
    qint64 m_id = 0;
    // The sendout's draft, read when it begins.
    std::optional<StoredItem> m_draft;
    QSet<QString> m_queued;
    // The mails wait in the Outbox until then, when valid.
    QDateTime m_startAt;
    QList<SendoutRowEntry> m_pending;
};
