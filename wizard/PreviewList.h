#pragma once

#include "describe/PreviewTable.h"

class QTreeWidget;

// Reads and writes the preview list (a report-view QTreeWidget). Each column
// header keeps its display name as its text and its tag in Qt::UserRole; the
// tag "EMail" (exactly) marks the e-mail column.
namespace PreviewList {

inline const QString kEMailTag = QStringLiteral("EMail");

PreviewTable read(const QTreeWidget& list);
// Empties the list and shows the given columns (tags empty) and rows.
void fill(QTreeWidget& list, const QStringList& columns, const QList<QStringList>& rows);

int columnCount(const QTreeWidget& list);
QString columnName(const QTreeWidget& list, int columnNumber);
QString columnTag(const QTreeWidget& list, int columnNumber);
// Names a column and sets or clears its mark; setting the mark first clears
// it from every other column, so at most one column carries it.
void describeColumn(QTreeWidget& list, int columnNumber, const QString& name, bool isEMail);
// The lowest-numbered marked column, 0 when none is marked.
int emailColumn(const QTreeWidget& list);

} // namespace PreviewList
