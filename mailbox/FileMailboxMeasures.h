#pragma once

#include "mailbox/MailboxMeasures.h"
#include "platform/filesystem/FileSystemObject.h"

#include <QString>

// Measures a mailbox file and the file system that holds it, afresh on every
// call.
class FileMailboxMeasures : public MailboxMeasures {
public:
    FileMailboxMeasures(QString mailboxPath, FileSystemObjectMaker makeFileSystem)
        : m_path(std::move(mailboxPath)), m_makeFileSystem(std::move(makeFileSystem)) {}

    // The file's length with its write-ahead log's (64-bit, so mailboxes of
    // 2 GiB and more measure right); -1 when the file is not found as an
    // ordinary file.
    double GetMailboxSize() const override;
    // The bytes available to the user on the mailbox's file system, through
    // a file-system component made for this measurement alone; -1 when the
    // maker gives none, the path names no drive, or the file system cannot
    // tell.
    double GetMailboxFreeSpace() const override;

private:
    QString m_path;
    FileSystemObjectMaker m_makeFileSystem;
};
