#include "letter/TrialSendout.h"

#include "letter/Outlook.h"
#include "letter/OutlookCalls.h"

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

Letter sample(const outlook::MailItem& draft, const PreviewTable& preview, int row,
              const QString& attachmentFolder) {
    RowLetter::Columns columns;
    QStringList values;
    for (const ColumnDescriptor& column : preview.columns) {
        columns.names.append(column.name);
        values.append(preview.cell(row, column.number));
    }
    columns.emailColumn = preview.emailColumn();
    columns.roles = RoleColumns::of(preview);
    columns.attachmentFolder = attachmentFolder;
    return RowLetter::make(RowLetter::ofItem(draft), columns, values).letter;
}

Outcome run(const Request& request) {
    const PreviewTable& preview = request.preview;
    // Without a row no draw can end, so the mail application is not asked at all.
    if (preview.rows.isEmpty())
        return Outcome::NoRows;
    try {
        auto ns = outlook::MapiNamespace(request.application);
        if (!request.entryId)
            return Outcome::Failed;
        auto draft = outlook::Required(ns->GetItemFromID(*request.entryId));
        auto copy = outlook::Required(draft->Copy());

        const int row = *ChooseRow(int(preview.rows.size()), request.draw);
        RowLetter::applyTo(sample(*draft, preview, row - 1, request.attachmentFolder), *copy);

        if (request.beforeDisplay)
            request.beforeDisplay();
        copy->Display(true);
        auto deletedItems = outlook::Required(ns->GetDefaultFolder(outlook::olFolderDeletedItems));
        copy->Move(*deletedItems);
        return Outcome::Shown;
    } catch (const outlook::Error&) {
        return Outcome::Failed;
    }
}

} // namespace TrialSendout
