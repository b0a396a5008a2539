#pragma once

#include <QWidget>

class QTreeWidget;

// Page 2: the first rows of the source, whose column headers the user names
// and marks.
class DescribePage : public QWidget {
    Q_OBJECT
public:
    explicit DescribePage(QWidget* parent = nullptr);

    // Opens the rename dialog on a column (numbered from 1) and returns when
    // it has closed.
    void lstRDData_ColumnClick(int columnNumber);

    QTreeWidget* lstRDData;
};
