#pragma once

#include <QWidget>

class QLabel;

// Page 5: the note about the mailbox, and where the sendout reports.
class StartPage : public QWidget {
    Q_OBJECT
public:
    explicit StartPage(QWidget* parent = nullptr);

    QLabel* lblSSNote;
};
