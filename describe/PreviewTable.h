#pragma once

#include "describe/ColumnDescriptor.h"

#include <QList>
#include <QStringList>

// The preview list's contents: its columns and at most ten rows in source
// order. A row may have fewer cells than there are columns.
struct PreviewTable {
    QList<ColumnDescriptor> columns;
    QList<QStringList> rows;

    // The cell of a row by column number (from 1); a missing cell is empty.
    QString cell(qsizetype row, int columnNumber) const;
    // The lowest-numbered column marked as the e-mail column, 0 when none is.
    int emailColumn() const;
    // The lowest-numbered column with the role, 0 when none has it.
    int roleColumn(ColumnRole role) const;
    // The folder the attachment files must lie in: the one chosen for the
    // attachments column, else sourceFolder (the receiver file's folder;
    // empty for a database source).
    QString attachmentFolder(const QString& sourceFolder) const;
};
