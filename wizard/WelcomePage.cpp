#include "wizard/WelcomePage.h"

#include "wizard/PageParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

WelcomePage::WelcomePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picWiz_0"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        PageParts::title(this, QStringLiteral("lblTitle_0"), QStringLiteral("Letterloom")));
    layout->addWidget(PageParts::text(
        this, QStringLiteral("lblWelcome1"),
        QStringLiteral("Microsoft Outlook needs to be properly configured and prepared before "
                       "continuing this wizard. If this already hasn't been done, please do so by "
                       "clicking the button below.")));
    btnOutlookConfigure = PageParts::button(this, QStringLiteral("btnOutlookConfigure"),
                                            QStringLiteral("&Configure..."));
    auto* row = new QHBoxLayout;
    row->addWidget(btnOutlookConfigure);
    row->addStretch();
    layout->addLayout(row);
    layout->addSpacing(12);
    layout->addWidget(PageParts::text(
        this, QStringLiteral("lblWelcome2"),
        QStringLiteral("The Letterloom integrates with Microsoft Outlook and will use it to create "
                       "amazing customized mailsendouts. This wizard guides you through the steps "
                       "to select a mail receiver list, designing the email & and sending it "
                       "away!")));
    layout->addStretch();

    connect(btnOutlookConfigure, &QPushButton::clicked, this, &WelcomePage::configureRequested);
}
