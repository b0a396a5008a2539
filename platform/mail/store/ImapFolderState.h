#pragma once

#include "platform/mail/store/ImapFolderMark.h"
#include "platform/mail/store/MailStoreError.h"

#include <QString>

#include <optional>

// How far each IMAP folder of an account ("user@host") was looked through.
// Throws MailStoreError when the mailbox cannot do what was asked.
class ImapFolderState {
public:
    virtual ~ImapFolderState() = default;

    virtual std::optional<ImapFolderMark> mark(const QString& account, const QString& folder) = 0;
    virtual void setMark(const QString& account, const QString& folder,
                         const ImapFolderMark& mark) = 0;
};
