#include "describe/PreviewTable.h"

QString PreviewTable::cell(qsizetype row, int columnNumber) const {
    if (row < 0 || row >= rows.size() || columnNumber < 1)
        return QString();
    return rows.at(row).value(columnNumber - 1);
}

int PreviewTable::emailColumn() const {
    for (const ColumnDescriptor& column : columns) {
        if (column.isEMail)
            return column.number;
    }
    return 0;
}

QString PreviewTable::attachmentFolder(const QString& sourceFolder) const {
    const int column = roleColumn(ColumnRole::Attachments);
    if (column > 0 && !columns.at(column - 1).filesFolder.isEmpty())
        return columns.at(column - 1).filesFolder;
    return sourceFolder;
}

int PreviewTable::roleColumn(ColumnRole role) const {
    for (const ColumnDescriptor& column : columns) {
        if (role != ColumnRole::None && column.role == role)
            return column.number;
    }
    return 0;
}
