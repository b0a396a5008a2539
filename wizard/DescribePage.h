#pragma once

#include "describe/PreviewTable.h"

#include <QWidget>

class QTreeWidget;

// Page 2: the first rows of the source, whose column headers the user names
// and marks.
class DescribePage : public QWidget {
    Q_OBJECT
public:
    explicit DescribePage(QWidget* parent = nullptr);

    // The columns as named and marked, and the rows shown.
    PreviewTable table() const;
    // Empties the list and shows the given columns, unnamed and unmarked, and rows.
    void fill(const QStringList& columns, const QList<QStringList>& rows);
    // The receiver file's folder, where attachment files are taken from
    // unless a column chooses another; empty for a database source.
    void setSourceFolder(const QString& folder) { m_sourceFolder = folder; }

    // Opens the rename dialog on a column (numbered from 1) and returns when
    // it has closed.
    void lstRDData_ColumnClick(int columnNumber);

    // The column the keyboard works on (from 1), 0 when the list has none.
    int currentColumn() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Makes a column (from 1) the one the keyboard works on.
    void setCurrentColumn(int columnNumber);

    QTreeWidget* lstRDData;
    int m_currentColumn = 0;
    QString m_sourceFolder;
};
