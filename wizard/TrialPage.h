#pragma once

#include <QWidget>

class QPushButton;

// Page 4: a sample merged mail for a random preview row, and the check of
// every row of the source.
class TrialPage : public QWidget {
    Q_OBJECT
public:
    explicit TrialPage(QWidget* parent = nullptr);

signals:
    // Show item was pressed.
    void showRequested();
    // Check all rows was pressed.
    void checkRequested();

private:
    QPushButton* btnTSShow;
    QPushButton* btnTSCheck;
};
