#include "letter/TrialSendout.h"

#include "letter/Outlook.h"
#include "letter/OutlookCalls.h"
#include "letter/SampleDisplay.h"

#include <QRandomGenerator>

#include <cmath>

namespace TrialSendout {

double SystemDraw() {
    return QRandomGenerator::global()->generateDouble();
}

int RowOfDraw(double u, int rowCount) {
    const double x = u * (rowCount + 1);
    const double below = std::floor(x);
    const double fraction = x - below;
    int row = int(below);
    if (fraction > 0.5 || (fraction == 0.5 && row % 2 != 0))
        ++row;
    return row;
}

std::optional<int> ChooseRow(int rowCount, const UniformDraw& draw) {
    if (rowCount < 1)
        return std::nullopt;
    for (;;) {
        const int row = RowOfDraw(draw(), rowCount);
        if (row >= 1 && row <= rowCount)
            return row;
    }
}

RowLetter::Columns columnsOf(const PreviewTable& preview, const QString& attachmentFolder) {
    RowLetter::Columns columns;
    for (const ColumnDescriptor& column : preview.columns)
        columns.names.append(column.name);
    columns.emailColumn = preview.emailColumn();
    columns.roles = RoleColumns::of(preview);
    columns.attachmentFolder = attachmentFolder;
    return columns;
}

Outcome run(const Request& request, QString* refusal) {
    const PreviewTable& preview = request.preview;
    // Without a row no draw can end, so the mail application is not asked at all.
    if (preview.rows.isEmpty())
        return Outcome::NoRows;
    const int row = *ChooseRow(int(preview.rows.size()), request.draw) - 1;
    QStringList values;
    for (const ColumnDescriptor& column : preview.columns)
        values.append(preview.cell(row, column.number));
    return showRow(request, values, refusal);
}

Outcome showRow(const Request& request, const QStringList& values, QString* refusal) {
    try {
        auto ns = outlook::MapiNamespace(request.application);
        if (!request.entryId)
            return Outcome::Failed;
        auto draft = outlook::Required(ns->GetItemFromID(*request.entryId));
        const RowLetter::Columns columns = columnsOf(request.preview, request.attachmentFolder);
        const RowLetter::Draft read =
            RowLetter::Draft::of(RowLetter::ofItem(*draft), columns.names);
        if (!read.problems().isEmpty()) {
            if (refusal)
                *refusal = read.problemsText();
            return Outcome::DraftFaulty;
        }
        auto copy = outlook::Required(draft->Copy());
        RowLetter::applyTo(RowLetter::make(read, columns, values).letter, *copy);

        if (request.beforeDisplay)
            request.beforeDisplay();
        if (auto* sample = dynamic_cast<SampleDisplay*>(copy.get()))
            sample->DisplaySample();
        else
            copy->Display(true);
        auto deletedItems = outlook::Required(ns->GetDefaultFolder(outlook::olFolderDeletedItems));
        copy->Move(*deletedItems);
        return Outcome::Shown;
    } catch (const outlook::Error&) {
        return Outcome::Failed;
    }
}

} // namespace TrialSendout
