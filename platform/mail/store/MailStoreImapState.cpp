#include "platform/mail/store/MailStoreImapState.h"

#include "platform/mail/store/GuardedCall.h"
#include "platform/mail/store/SqliteStatement.h"

MailStoreImapState::MailStoreImapState(SqliteConnection& db) : m_db(db) {}

std::optional<ImapFolderMark> MailStoreImapState::mark(const QString& account,
                                                       const QString& folder) {
    return guarded("Cannot read the IMAP folder state", [&]() -> std::optional<ImapFolderMark> {
        SqliteStatement row(m_db, "SELECT uid_validity, last_uid FROM imap_folders"
                                  " WHERE account = ? AND folder = ?");
        row.bind(1, account).bind(2, folder);
        if (!row.step())
            return std::nullopt;
        return ImapFolderMark{row.integer(0), row.integer(1)};
    });
}

void MailStoreImapState::setMark(const QString& account, const QString& folder,
                                 const ImapFolderMark& mark) {
    guarded("Cannot record the IMAP folder state", [&] {
        SqliteStatement row(m_db, "INSERT OR REPLACE INTO imap_folders(account, folder,"
                                  " uid_validity, last_uid) VALUES(?, ?, ?, ?)");
        row.bind(1, account).bind(2, folder).bind(3, mark.uidValidity).bind(4, mark.lastUid);
        row.run();
    });
}
