#pragma once

#include "platform/mail/store/ImapFolderState.h"

#include <QMap>
#include <QPair>
#include <QString>

#include <mutex>

// How far each IMAP folder was looked through, kept in memory; can be made
// to fail as a mailbox that cannot be read or written. Safe to use from the
// worker's thread and the test's at once.
class FakeImapFolderState : public ImapFolderState {
public:
    // Every later call fails with why; empty: calls work again.
    void fail(const QString& why);
    // Every mark set, by account and folder.
    QMap<QPair<QString, QString>, ImapFolderMark> marks() const;

    std::optional<ImapFolderMark> mark(const QString& account, const QString& folder) override;
    void setMark(const QString& account, const QString& folder,
                 const ImapFolderMark& mark) override;

private:
    mutable std::mutex m_mutex;
    QMap<QPair<QString, QString>, ImapFolderMark> m_marks;
    QString m_failure;
};
