#include "platform/mail/windows/UnsubscribeSetting.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>

UnsubscribeSetting::UnsubscribeSetting(const Unsubscribe& value, QWidget* parent)
    : QWidget(parent) {
    chkUnsubscribe = new QCheckBox(tr("Add an &unsubscribe header"), this);
    chkUnsubscribe->setObjectName(QStringLiteral("chkUnsubscribe"));
    optUnsubscribeReply = new QRadioButton(tr("By &reply to the sender"), this);
    optUnsubscribeReply->setObjectName(QStringLiteral("optUnsubscribeReply"));
    optUnsubscribeWeb = new QRadioButton(tr("By &web address:"), this);
    optUnsubscribeWeb->setObjectName(QStringLiteral("optUnsubscribeWeb"));
    txtUnsubscribeUrl = new QLineEdit(this);
    txtUnsubscribeUrl->setObjectName(QStringLiteral("txtUnsubscribeUrl"));
    txtUnsubscribeUrl->setPlaceholderText(
        QStringLiteral("https://example.org/unsubscribe?m=[Mail]"));
    txtUnsubscribeUrl->setAccessibleName(tr("Unsubscribe web address"));
    txtUnsubscribeUrl->setToolTip(
        tr("[Mail] and the column names in brackets are filled in for each receiver."));

    chkUnsubscribe->setChecked(value.isOn());
    optUnsubscribeWeb->setChecked(value.kind == Unsubscribe::Kind::Web);
    optUnsubscribeReply->setChecked(value.kind != Unsubscribe::Kind::Web);
    txtUnsubscribeUrl->setText(value.url);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chkUnsubscribe, 0, 0, 1, 2);
    layout->addWidget(optUnsubscribeReply, 1, 0, 1, 2);
    layout->addWidget(optUnsubscribeWeb, 2, 0);
    layout->addWidget(txtUnsubscribeUrl, 2, 1);
    layout->setColumnStretch(1, 1);

    connect(chkUnsubscribe, &QCheckBox::toggled, this, &UnsubscribeSetting::enableParts);
    connect(optUnsubscribeWeb, &QRadioButton::toggled, this, &UnsubscribeSetting::enableParts);
    enableParts();
}

void UnsubscribeSetting::enableParts() {
    const bool on = chkUnsubscribe->isChecked();
    optUnsubscribeReply->setEnabled(on);
    optUnsubscribeWeb->setEnabled(on);
    txtUnsubscribeUrl->setEnabled(on && optUnsubscribeWeb->isChecked());
}

Unsubscribe UnsubscribeSetting::value() const {
    Unsubscribe value;
    if (!chkUnsubscribe->isChecked())
        return value;
    if (optUnsubscribeWeb->isChecked()) {
        value.kind = Unsubscribe::Kind::Web;
        value.url = txtUnsubscribeUrl->text().trimmed();
    } else {
        value.kind = Unsubscribe::Kind::Reply;
    }
    return value;
}

QString UnsubscribeSetting::problem() const {
    const Unsubscribe chosen = value();
    if (chosen.kind != Unsubscribe::Kind::Web)
        return QString();
    return Unsubscribe::templateProblem(chosen.url);
}
