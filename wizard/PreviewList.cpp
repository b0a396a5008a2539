#include "wizard/PreviewList.h"

#include <QTreeWidget>

namespace PreviewList {

int columnCount(const QTreeWidget& list) {
    return list.columnCount();
}

QString columnName(const QTreeWidget& list, int columnNumber) {
    // A header named by the program keeps its name apart from its text, which
    // may show the role too.
    const QVariant name = list.headerItem()->data(columnNumber - 1, kNameRole);
    return name.isValid() ? name.toString() : list.headerItem()->text(columnNumber - 1);
}

QString columnTag(const QTreeWidget& list, int columnNumber) {
    return list.headerItem()->data(columnNumber - 1, Qt::UserRole).toString();
}

ColumnRole columnRole(const QTreeWidget& list, int columnNumber) {
    const int role = list.headerItem()->data(columnNumber - 1, kColumnRoleRole).toInt();
    for (const ColumnRole known : kColumnRoles) {
        if (int(known) == role)
            return known;
    }
    return ColumnRole::None;
}

QString columnFilesFolder(const QTreeWidget& list, int columnNumber) {
    return list.headerItem()->data(columnNumber - 1, kFilesFolderRole).toString();
}

QString headerText(const QString& name, ColumnRole role) {
    if (role == ColumnRole::None)
        return name;
    return QStringLiteral("%1 (%2)").arg(name, columnRoleText(role));
}

PreviewTable read(const QTreeWidget& list) {
    PreviewTable table;
    const int count = columnCount(list);
    for (int number = 1; number <= count; ++number)
        table.columns.append({number, columnName(list, number),
                              columnTag(list, number) == kEMailTag, columnRole(list, number),
                              columnFilesFolder(list, number)});
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list.topLevelItem(i);
        QStringList cells;
        cells.reserve(count);
        for (int column = 0; column < count; ++column)
            cells.append(item->text(column));
        table.rows.append(cells);
    }
    return table;
}

void fill(QTreeWidget& list, const QStringList& columns, const QList<QStringList>& rows) {
    list.clear();
    // A fresh header item drops the names and tags of the previous preview.
    list.setColumnCount(0);
    list.setHeaderItem(new QTreeWidgetItem(columns));
    list.setColumnCount(int(columns.size()));
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const QStringList& row : rows)
        items.append(new QTreeWidgetItem(row));
    list.addTopLevelItems(items);
}

void describeColumn(QTreeWidget& list, int columnNumber, const QString& name, bool isEMail,
                    ColumnRole role, const QString& filesFolder) {
    QTreeWidgetItem* header = list.headerItem();
    for (int number = 1; number <= columnCount(list); ++number) {
        if (isEMail && columnTag(list, number) == kEMailTag)
            header->setData(number - 1, Qt::UserRole, QString());
        if (role != ColumnRole::None && number != columnNumber &&
            columnRole(list, number) == role) {
            header->setData(number - 1, kColumnRoleRole, int(ColumnRole::None));
            header->setData(number - 1, kFilesFolderRole, QVariant());
            header->setText(number - 1, columnName(list, number));
        }
    }
    header->setData(columnNumber - 1, kNameRole, name);
    header->setData(columnNumber - 1, kColumnRoleRole, int(role));
    header->setData(columnNumber - 1, kFilesFolderRole,
                    role == ColumnRole::Attachments && !filesFolder.isEmpty()
                        ? QVariant(filesFolder)
                        : QVariant());
    header->setText(columnNumber - 1, headerText(name, role));
    header->setData(columnNumber - 1, Qt::UserRole, isEMail ? kEMailTag : QString());
}

int emailColumn(const QTreeWidget& list) {
    for (int number = 1; number <= columnCount(list); ++number) {
        if (columnTag(list, number) == kEMailTag)
            return number;
    }
    return 0;
}

} // namespace PreviewList
