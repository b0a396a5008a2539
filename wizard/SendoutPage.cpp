#include "wizard/SendoutPage.h"

#include "wizard/PageParts.h"

#include <QCheckBox>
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
