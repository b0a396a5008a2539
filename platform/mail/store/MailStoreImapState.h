#pragma once

#include "platform/mail/store/ImapFolderState.h"

class SqliteConnection;

// How far each IMAP folder was looked through, in the mailbox's table
// imap_folders.
class MailStoreImapState : public ImapFolderState {
public:
    explicit MailStoreImapState(SqliteConnection& db);

    std::optional<ImapFolderMark> mark(const QString& account, const QString& folder) override;
    void setMark(const QString& account, const QString& folder,
                 const ImapFolderMark& mark) override;

private:
    SqliteConnection& m_db;
};
