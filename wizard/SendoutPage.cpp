#include "wizard/SendoutPage.h"

#include "wizard/PageParts.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SendoutPage::SendoutPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picWiz_5"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageParts::title(this, QStringLiteral("lblTitle_5"),
                                       QStringLiteral("Starting the sendout")));
    layout->addWidget(PageParts::text(
        this, QStringLiteral("lblSSInfo"),
        QStringLiteral("The final step to perform is, of course, sending out the mailitems.")));

    chkSOStartLater = new QCheckBox(QStringLiteral("Start sending &at:"), this);
    chkSOStartLater->setObjectName(QStringLiteral("chkSOStartLater"));
    dtpSOStartAt = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    dtpSOStartAt->setObjectName(QStringLiteral("dtpSOStartAt"));
    dtpSOStartAt->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    dtpSOStartAt->setCalendarPopup(true);
    dtpSOStartAt->setEnabled(false);
    dtpSOStartAt->setAccessibleName(QStringLiteral("Start sending at"));
    connect(chkSOStartLater, &QCheckBox::toggled, dtpSOStartAt, &QWidget::setEnabled);
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(chkSOStartLater);
    startRow->addWidget(dtpSOStartAt);
    startRow->addStretch();
    layout->addLayout(startRow);
    layout->addWidget(PageParts::text(
        this, QStringLiteral("lblSOStartNote"),
        QStringLiteral("The rows are read, checked and recorded at once; their mails wait in "
                       "the Outbox until that time. Letterloom sends them when the time comes "
                       "while it runs; if it is closed then, they go out at its next start.")));

    lblSSNote = PageParts::text(this, QStringLiteral("lblSSNote"), QStringLiteral("Note...."));
    lblSSNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(lblSSNote, 1);
    chkSOIgnoreDoNotMail = new QCheckBox(
        QStringLiteral("&Ignore the do-not-mail list (also mail the addresses on it)"), this);
    chkSOIgnoreDoNotMail->setObjectName(QStringLiteral("chkSOIgnoreDoNotMail"));
    chkSOIgnoreDoNotMail->setToolTip(
        QStringLiteral("Addresses that bounced, were refused for good or asked to unsubscribe "
                       "are left out unless this is ticked."));
    layout->addWidget(chkSOIgnoreDoNotMail);
}

bool SendoutPage::ignoreDoNotMail() const {
    return chkSOIgnoreDoNotMail->isChecked();
}

QString SendoutPage::note() const {
    return lblSSNote->text();
}

void SendoutPage::setNote(const QString& text) {
    lblSSNote->setText(text);
}

std::optional<QDateTime> SendoutPage::startAt() const {
    if (!chkSOStartLater->isChecked())
        return std::nullopt;
    return dtpSOStartAt->dateTime().toUTC();
}

void SendoutPage::showEvent(QShowEvent* event) {
    // The time offered is now, until the user chose another.
    if (!chkSOStartLater->isChecked())
        dtpSOStartAt->setDateTime(QDateTime::currentDateTime());
    QWidget::showEvent(event);
}
