#pragma once

#include <QWidget>

class QLabel;

// Page 5: the note about the mailbox, and where the sendout reports.
class SendoutPage : public QWidget {
    Q_OBJECT
public:
    explicit SendoutPage(QWidget* parent = nullptr);

    QString note() const;
    void setNote(const QString& text);

private:
    QLabel* lblSSNote;
};
