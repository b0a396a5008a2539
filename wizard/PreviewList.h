#pragma once

#include "describe/PreviewTable.h"

class QTreeWidget;

// Reads and writes the preview list (a report-view QTreeWidget). Each column
// header keeps its display name (kNameRole), its tag (Qt::UserRole) and its
// role (kColumnRoleRole), with the attachments role the folder its files are
// taken from (kFilesFolderRole); the tag "EMail" (exactly) marks the e-mail column.
// The header's text is the name, followed by the role where it has one.
namespace PreviewList {

inline const QString kEMailTag = QStringLiteral("EMail");
inline constexpr int kColumnRoleRole = Qt::UserRole + 1;
inline constexpr int kNameRole = Qt::UserRole + 2;
inline constexpr int kFilesFolderRole = Qt::UserRole + 3;

PreviewTable read(const QTreeWidget& list);
// Empties the list and shows the given columns (tags and roles empty) and rows.
void fill(QTreeWidget& list, const QStringList& columns, const QList<QStringList>& rows);

int columnCount(const QTreeWidget& list);
QString columnName(const QTreeWidget& list, int columnNumber);
QString columnTag(const QTreeWidget& list, int columnNumber);
ColumnRole columnRole(const QTreeWidget& list, int columnNumber);
QString columnFilesFolder(const QTreeWidget& list, int columnNumber);
// The header's text: the name, and the role in parentheses where there is one.
QString headerText(const QString& name, ColumnRole role);
// Names a column and sets or clears its mark and its role; setting the mark
// or a role first clears it from every other column, so at most one column
// carries each. filesFolder is kept with the attachments role only.
void describeColumn(QTreeWidget& list, int columnNumber, const QString& name, bool isEMail,
                    ColumnRole role = ColumnRole::None, const QString& filesFolder = QString());
// The lowest-numbered marked column, 0 when none is marked.
int emailColumn(const QTreeWidget& list);

} // namespace PreviewList
