#pragma once

#include <QWidget>

class QPushButton;

// Page 4: a sample merged mail for a random preview row.
class TrialPage : public QWidget {
    Q_OBJECT
public:
    explicit TrialPage(QWidget* parent = nullptr);

signals:
    // Show item was pressed.
    void showRequested();

private:
    QPushButton* btnTSShow;
};
