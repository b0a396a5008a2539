#pragma once

#include "mailbox/MailboxMeasures.h"

#include <QString>

// Measures a mailbox file and the file system that holds it, afresh on every
// call.
class FileMailboxMeasures : public MailboxMeasures {
public:
    explicit FileMailboxMeasures(QString mailboxPath) : m_path(std::move(mailboxPath)) {}

    // The file's length with its write-ahead log's (64-bit, so mailboxes of
    // 2 GiB and more measure right); -1 when the file is not found as an
    // ordinary file.
    double GetMailboxSize() const override;
    // The bytes available to the user on the mailbox's file system, through
    // the "Scripting.FileSystemObject" component; -1 when the component is
    // missing, the path names no drive, or the file system cannot tell.
    double GetMailboxFreeSpace() const override;

private:
    QString m_path;
};
