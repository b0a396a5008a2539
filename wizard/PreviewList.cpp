#include "wizard/PreviewList.h"

#include <QTreeWidget>

namespace PreviewList {

int columnCount(const QTreeWidget& list) {
    return list.columnCount();
}

QString columnName(const QTreeWidget& list, int columnNumber) {
    return list.headerItem()->text(columnNumber - 1);
}

QString columnTag(const QTreeWidget& list, int columnNumber) {
    return list.headerItem()->data(columnNumber - 1, Qt::UserRole).toString();
}

PreviewTable read(const QTreeWidget& list) {
    PreviewTable table;
    const int count = columnCount(list);
    for (int number = 1; number <= count; ++number)
        table.columns.append(
            {number, columnName(list, number), columnTag(list, number) == kEMailTag});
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

void describeColumn(QTreeWidget& list, int columnNumber, const QString& name, bool isEMail) {
    QTreeWidgetItem* header = list.headerItem();
    if (isEMail) {
        for (int number = 1; number <= columnCount(list); ++number) {
            if (columnTag(list, number) == kEMailTag)
                header->setData(number - 1, Qt::UserRole, QString());
        }
    }
    header->setText(columnNumber - 1, name);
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
