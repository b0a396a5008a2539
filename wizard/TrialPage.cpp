#include "wizard/TrialPage.h"

#include "wizard/PageParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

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

    // Any row by its number: the letter the sendout would queue for it.
    auto* rowLabel = PageParts::text(this, QStringLiteral("lblTSRow"),
                                     QStringLiteral("Or show the letter of row n&umber:"));
    spnTSRow = new QSpinBox(this);
    spnTSRow->setObjectName(QStringLiteral("spnTSRow"));
    spnTSRow->setRange(1, std::numeric_limits<int>::max());
    spnTSRow->setToolTip(QStringLiteral(
        "The number of a row of the mail receiver source, counted as the sendout counts them: "
        "the first row of data is 1."));
    rowLabel->setBuddy(spnTSRow);
    btnTSPrevRow =
        PageParts::button(this, QStringLiteral("btnTSPrevRow"), QStringLiteral("Pre&vious"));
    btnTSPrevRow->setToolTip(QStringLiteral("Shows the letter of the row before"));
    btnTSNextRow = PageParts::button(this, QStringLiteral("btnTSNextRow"), QStringLiteral("Ne&xt"));
    btnTSNextRow->setToolTip(QStringLiteral("Shows the letter of the row after"));
    btnTSShowRow =
        PageParts::button(this, QStringLiteral("btnTSShowRow"), QStringLiteral("Show &row"));
    btnTSShowRow->setToolTip(QStringLiteral("Shows the letter of the row with this number"));
    auto* rowPicker = new QHBoxLayout;
    rowPicker->addWidget(rowLabel);
    rowPicker->addWidget(spnTSRow);
    rowPicker->addWidget(btnTSPrevRow);
    rowPicker->addWidget(btnTSNextRow);
    rowPicker->addWidget(btnTSShowRow);
    rowPicker->addStretch();
    layout->addLayout(rowPicker);

    layout->addWidget(PageParts::text(
        this, QStringLiteral("lblTSTip"),
        QStringLiteral(
            "Tip: You may press 'Show Item' several times to select an other row by random.")));
    layout->addStretch();

    connect(btnTSShow, &QPushButton::clicked, this, &TrialPage::showRequested);
    connect(btnTSCheck, &QPushButton::clicked, this, &TrialPage::checkRequested);
    connect(btnTSShowRow, &QPushButton::clicked, this, [this] { stepRow(0); });
    connect(btnTSPrevRow, &QPushButton::clicked, this, [this] { stepRow(-1); });
    connect(btnTSNextRow, &QPushButton::clicked, this, [this] { stepRow(1); });
}

int TrialPage::pickedRow() const {
    return spnTSRow->value();
}

void TrialPage::stepRow(int step) {
    const int before = spnTSRow->value();
    spnTSRow->setValue(before + step);
    // At the first row there is no row before: nothing to show anew.
    if (step != 0 && spnTSRow->value() == before)
        return;
    emit rowRequested(spnTSRow->value());
}
