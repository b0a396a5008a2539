#pragma once

#include "describe/ColumnRole.h"
#include "letter/ConditionalText.h"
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

// The draft's letter as the rows are merged into it: its subject's and
// body's conditional blocks read once against the columns.
struct Draft {
    Letter letter;
    ConditionalText subject;
    ConditionalText body;

    static Draft of(const Letter& letter, const QStringList& columnNames);
    // What makes the blocks unusable, each with where it is; empty when the
    // draft can be merged.
    QStringList problems() const;
    // The problems as one message, for a box that refuses the draft.
    QString problemsText() const;
};

// The letter holds every address of the role cells, as read, and the files
// that passed their check; problems lists what failed a check (a sendout
// skips such a row, the trial shows its letter all the same).
struct Made {
    Letter letter;
    QList<RowExtras::Problem> problems;
};

// The row's choice of the blocks, then the merge (see MergeRow). The draft
// has no problems.
Made make(const Draft& draft, const Columns& columns, const QStringList& row);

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
