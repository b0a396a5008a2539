#include "source/workbook/SheetRows.h"

#include "source/workbook/WorkbookError.h"

void SheetRows::tooLarge() {
    throw WorkbookError(WorkbookError::Kind::TooLarge,
                        QStringLiteral("The sheet has values beyond row 1,048,576 or beyond "
                                       "column 16,384, where no sheet can hold any; the file is "
                                       "damaged or not a workbook."));
}

void SheetRows::cellTooLarge() {
    throw WorkbookError(WorkbookError::Kind::CellTooLarge,
                        QStringLiteral("The workbook holds a cell of more than 1 MB of text, "
                                       "which is not a value of a list of receivers; it is not "
                                       "read."));
}

void SheetRows::add(qint64 index, std::vector<QString>& cells, qint64 repeat) {
    size_t width = cells.size();
    while (width > 0 && cells[width - 1].isEmpty())
        --width;
    if (width == 0 || repeat <= 0) {
        cells.clear();
        return;
    }
    if (index < m_next)
        throw WorkbookError::damaged(QStringLiteral("rows out of order"));
    if (index + repeat > kMaxRows || qint64(width) > kMaxColumns)
        tooLarge();
    Ready ready;
    ready.emptyBefore = index - m_next;
    ready.repeat = repeat;
    ready.cells.reserve(qsizetype(width));
    for (size_t i = 0; i < width; ++i)
        ready.cells.append(std::move(cells[i]));
    cells.clear();
    m_ready.push_back(std::move(ready));
    m_next = index + repeat;
}

bool SheetRows::take(QStringList& row) {
    if (m_ready.empty())
        return false;
    Ready& front = m_ready.front();
    if (front.emptyBefore > 0) {
        --front.emptyBefore;
        row.clear();
        return true;
    }
    if (--front.repeat > 0) {
        row = front.cells;
        return true;
    }
    row = std::move(front.cells);
    m_ready.pop_front();
    return true;
}
