#pragma once

#include "address/Mailbox.h"
#include "describe/ColumnRole.h"
#include "letter/Letter.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the role columns of one row add to its letter: copy, blind-copy and
// reply addresses, and attachment files. Each cell holds one or more entries
// separated by ";". Everything is checked before a letter is made, and no
// file is opened: a pipe or a device cannot hold the sendout up.
namespace RowExtras {

struct Problem {
    // OutsideFolder: a file that is not attached because it lies outside the
    // folder files are taken from (or no such folder is chosen).
    enum class Kind { Address, Attachment, OutsideFolder };
    Kind kind = Kind::Attachment;
    QString reason; // for the user: which address or file, and what is wrong
};

// The trimmed, non-empty entries of a cell.
QStringList splitEntries(const QString& cell);

// The files a cell names, checked. Only files inside folder are attached:
// a relative name is taken from it, a full path must lead into it, and both
// are judged where they really lead (after ".." and symbolic links), so a
// list cannot name any other file the user can read. An empty folder (a
// database source without a chosen folder) attaches nothing. ".." is left
// to the system, and a symbolic link counts as the file it points to; a
// file is attached by its real path, under the name the cell gives.
struct Files {
    // The files that passed, by their full path, with the size seen.
    QList<LetterFile> files;
    qint64 bytes = 0; // their sizes together
    QList<Problem> problems;
};
Files checkFiles(const QString& cell, const QString& folder);

// The problems of the addresses in a cell; label names the field ("Cc").
QList<Problem> checkAddresses(const QString& cell, const QString& label);

struct Extras {
    MailboxList cc, bcc, replyTo;
    Files files;
    QList<Problem> problems; // every problem of the row, addresses first
};

// Reads and checks the role cells of a row (a missing cell is empty); each
// address that passes the check is read once, as the recipient rule reads it.
Extras read(const RoleColumns& roles, const QStringList& row, const QString& folder);

// Adds the row's extras to its letter: the copy and blind-copy addresses
// join those the letter has, the reply addresses replace them where the row
// gives some, and the files follow the letter's own.
void addTo(const Extras& extras, Letter& letter);

} // namespace RowExtras
