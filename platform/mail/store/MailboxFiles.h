#pragma once

#include <QString>

struct stat;

// The files SQLite keeps for a mailbox: the file itself, its write-ahead log
// with the log's index, and a rollback journal. None of them may be opened
// outside SQLite while the program has the mailbox open: closing any
// descriptor of one drops the locks every connection of the process holds on
// it (POSIX locks belong to the process), and another program would then
// take the mailbox for unused and delete its log under the connections.
namespace MailboxFiles {

// Whether file, as stat() found it (links followed), is one of the files of
// the mailbox at mailboxPath. They are compared by device and inode, looked
// up without opening anything.
bool contains(const QString& mailboxPath, const struct stat& file);
// The same for a path; false when nothing is there.
bool contains(const QString& mailboxPath, const QString& path);

} // namespace MailboxFiles
