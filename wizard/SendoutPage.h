#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

// Page 5: the note about the mailbox, and where the sendout reports.
class SendoutPage : public QWidget {
    Q_OBJECT
public:
    explicit SendoutPage(QWidget* parent = nullptr);

    QString note() const;
    void setNote(const QString& text);
    // Whether the sendout mails the addresses on the do-not-mail list too
    // (off unless the user ticks it).
    bool ignoreDoNotMail() const;

private:
    QLabel* lblSSNote;
    QCheckBox* chkSOIgnoreDoNotMail;
};
