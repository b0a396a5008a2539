#pragma once

#include "describe/PreviewTable.h"
#include "letter/RowLetter.h"

#include <QString>

#include <functional>
#include <optional>

namespace outlook {
class Application;
class MailItem;
} // namespace outlook

// The trial sendout: the letter of one row, a preview row chosen at random
// or a row the user picked, made as a sendout makes it (see RowLetter),
// given to a copy of the selected draft and shown as the sample; the copy
// then goes to Deleted Items. Like the recipient line, the addresses are
// shown unchecked; a file that fails its check is left out (the check of all
// rows names it). A draft whose conditional text cannot be used is refused.
namespace TrialSendout {

// Gives the next value of a uniform pseudo-random generator, 0 <= u < 1.
using UniformDraw = std::function<double()>;

// A uniform draw from the process-wide generator, seeded by the system.
double SystemDraw();

// u * (rowCount + 1) rounded to the nearest whole number, a half to the even one.
int RowOfDraw(double u, int rowCount);

// A row number from 1 to rowCount, each equally likely: draws are repeated
// while they land on 0 or rowCount + 1, whose intervals are half as wide.
// None, without drawing, when there is no row.
std::optional<int> ChooseRow(int rowCount, const UniformDraw& draw);

enum class Outcome {
    Shown,       // the merged copy was shown and moved to Deleted Items
    NoRows,      // the preview has no row to merge; nothing was done
    Failed,      // the mail application failed, or no draft was given
    DraftFaulty, // the draft's conditional text cannot be used; nothing was shown
};

struct Request {
    outlook::Application* application = nullptr;
    std::optional<QString> entryId; // of the selected draft
    PreviewTable preview;
    // Relative attachment file names are taken from here (see RowExtras).
    QString attachmentFolder;
    UniformDraw draw = SystemDraw;
    // Runs just before the copy is shown modally.
    std::function<void()> beforeDisplay;
};

// How the rows are read into letters: the preview's columns, roles and
// e-mail column.
RowLetter::Columns columnsOf(const PreviewTable& preview, const QString& attachmentFolder);

// Shows the letter of a row drawn from the preview's rows. With
// DraftFaulty, refusal (when given) receives what is wrong and where.
Outcome run(const Request& request, QString* refusal = nullptr);
// Shows the letter of the row with these values (in the preview's column
// order), as the sendout makes it for that row; the preview gives the
// columns only.
Outcome showRow(const Request& request, const QStringList& values, QString* refusal = nullptr);

} // namespace TrialSendout
