#include "wizard/TrialPage.h"

#include "wizard/PageParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TrialPage::TrialPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picWiz_4"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageParts::title(this, QStringLiteral("lblTitle_4"),
                                       QStringLiteral("Testing the sendout")));
    layout->addWidget(PageParts::text(
        this, QStringLiteral("lblTSInfo"),
        QStringLiteral(
            "Letterloom can display a sampled mailitem, parsed and ready to send (except "
            "that you don't need to send it) so that you can see if the mail looks "
            "correct.")));
    layout->addWidget(PageParts::text(
        this, QStringLiteral("lblTSNote"),
        QStringLiteral("Note: Fields contained in squarebrackets will be replaced. Data will be "
                       "randomly selected from one the 10 first items in the mail receiver "
                       "source.")));
    btnTSShow = PageParts::button(this, QStringLiteral("btnTSShow"), QStringLiteral("&Show item"));
    btnTSCheck =
        PageParts::button(this, QStringLiteral("btnTSCheck"), QStringLiteral("Check all rows"));
    btnTSCheck->setToolTip(QStringLiteral(
        "Reads every row of the mail receiver source and lists what would go wrong: invalid "
        "addresses, missing files, empty values, duplicates, and the size of the sendout."));
    auto* row = new QHBoxLayout;
    row->addWidget(btnTSShow);
    row->addWidget(btnTSCheck);
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(PageParts::text(
        this, QStringLiteral("lblTSTip"),
        QStringLiteral(
            "Tip: You may press 'Show Item' several times to select an other row by random.")));
    layout->addStretch();

    connect(btnTSShow, &QPushButton::clicked, this, &TrialPage::showRequested);
    connect(btnTSCheck, &QPushButton::clicked, this, &TrialPage::checkRequested);
}
