#pragma once

#include <QWidget>

class QTreeWidget;

// Page 2: the first rows of the source, whose column headers the user names
// and marks.
class DescribePage : public QWidget {
    Q_OBJECT
public:
    explicit DescribePage(QWidget* parent = nullptr);

    QTreeWidget* lstRDData;
};
