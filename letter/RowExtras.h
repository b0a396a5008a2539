#pragma once

#include "describe/ColumnRole.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace outlook {
class MailItem;
}

// What the role columns of one row add to its mail: copy, blind-copy and
// reply addresses, and attachment files. Each cell holds one or more entries
// separated by ";". Everything is checked before any mail item is touched,
// and no file is opened: a pipe or a device cannot hold the sendout up.
namespace RowExtras {

struct Problem {
    enum class Kind { Address, Attachment };
    Kind kind = Kind::Attachment;
    QString reason; // for the user: which address or file, and what is wrong
};

// The trimmed, non-empty entries of a cell.
QStringList splitEntries(const QString& cell);

// The files a cell names, checked. A relative name is taken from folder; an
// empty folder (a database source) allows full paths only. ".." is left to
// the system, and a symbolic link counts as the file it points to.
struct Files {
    QStringList paths; // of the files that passed, as given to AddAttachment
    qint64 bytes = 0;  // their sizes together
    QList<Problem> problems;
};
Files checkFiles(const QString& cell, const QString& folder);

// The problems of the addresses in a cell; label names the field ("Cc").
QList<Problem> checkAddresses(const QString& cell, const QString& label);

struct Extras {
    QStringList cc, bcc, replyTo;
    Files files;
    QList<Problem> problems; // every problem of the row, addresses first
};

// Reads and checks the role cells of a row (a missing cell is empty).
Extras read(const RoleColumns& roles, const QStringList& row, const QString& folder);

// Adds the row's copy and blind-copy addresses to those the item has, sets
// its reply address where the row gives one, and attaches the files. Only
// the roles a column has touch the item. AddAttachment's failures pass to the
// caller.
void apply(const Extras& extras, outlook::MailItem& item);

} // namespace RowExtras
