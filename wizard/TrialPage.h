#pragma once

#include <QWidget>

class QPushButton;
class QSpinBox;

// Page 4: a sample merged mail for a random preview row or for the row the
// user picks by its number, and the check of every row of the source.
class TrialPage : public QWidget {
    Q_OBJECT
public:
    explicit TrialPage(QWidget* parent = nullptr);

    // The row number in the picker, from 1 as the sendout counts the rows.
    int pickedRow() const;

signals:
    // Show item was pressed.
    void showRequested();
    // The letter of this row (from 1) is asked for: Show row, or the
    // previous or next row.
    void rowRequested(int row);
    // Check all rows was pressed.
    void checkRequested();

private:
    // Moves the picker by step and asks for that row.
    void stepRow(int step);

    QPushButton* btnTSShow;
    QPushButton* btnTSCheck;
    QSpinBox* spnTSRow;
    QPushButton* btnTSPrevRow;
    QPushButton* btnTSNextRow;
    QPushButton* btnTSShowRow;
};
