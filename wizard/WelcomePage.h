#pragma once

#include <QWidget>

class QPushButton;

// Page 0: the welcome and the way to prepare the mail client.
class WelcomePage : public QWidget {
    Q_OBJECT
public:
    explicit WelcomePage(QWidget* parent = nullptr);

signals:
    // Configure... was pressed.
    void configureRequested();

private:
    QPushButton* btnOutlookConfigure;
};
