#pragma once

#include "describe/ColumnRole.h"
#include "letter/Letter.h"
#include "letter/RowExtras.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace outlook {
class MailItem;
}

// The letter of one row: the draft's letter merged with the row, with the
// row's copy, blind-copy and reply addresses and files. The sendout queues
// it, the trial shows it; both make it here, so the sample of a row is the
// letter the sendout sends for that row.
namespace RowLetter {

// How the rows are read into letters.
struct Columns {
    QStringList names;   // display names in column order: the placeholders
    int emailColumn = 0; // from 1
    RoleColumns roles;
    // Relative file names are taken from here (see RowExtras::checkFiles).
    QString attachmentFolder;
};

// The letter holds every address of the role cells, as read, and the files
// that passed their check; problems lists what failed a check (a sendout
// skips such a row, the trial shows its letter all the same).
struct Made {
    Letter letter;
    QList<RowExtras::Problem> problems;
};

Made make(const Letter& draft, const Columns& columns, const QStringList& row);

// The draft's letter as the mail application shows it: its recipients,
// subject and HTML body, each read once. The draft's own files stay with the
// item; a copy of it carries them.
Letter ofItem(const outlook::MailItem& draft);

// Gives a copy of the draft what the letter made of it holds: recipients,
// subject, body (applyText) and the row's files (attachFiles). The item's
// failures pass to the caller.
void applyText(const Letter& letter, outlook::MailItem& copy);
void attachFiles(const Letter& letter, outlook::MailItem& copy);
void applyTo(const Letter& letter, outlook::MailItem& copy);

} // namespace RowLetter
