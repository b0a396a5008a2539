#pragma once

#include <QDateTime>
#include <QWidget>

#include <optional>

class QCheckBox;
class QDateTimeEdit;
class QLabel;

// Page 5: the note about the mailbox, where the sendout reports, and when
// its mails are to go out.
class SendoutPage : public QWidget {
    Q_OBJECT
public:
    explicit SendoutPage(QWidget* parent = nullptr);

    QString note() const;
    void setNote(const QString& text);
    // Whether the sendout mails the addresses on the do-not-mail list too
    // (off unless the user ticks it).
    bool ignoreDoNotMail() const;

    // The time the mails are to wait for in the Outbox (UTC), when "Start
    // sending at" is ticked; none: they go at once.
    std::optional<QDateTime> startAt() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* lblSSNote;
    QCheckBox* chkSOIgnoreDoNotMail;
    QCheckBox* chkSOStartLater;
    QDateTimeEdit* dtpSOStartAt;
};
