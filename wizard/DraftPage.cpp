#include "wizard/DraftPage.h"

#include "wizard/PageParts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QComboBox* makeDraftList(QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QStringLiteral("lstSDDrafts"));
    list->setEditable(false);
    list->setProperty(DraftComboList::kTagProperty, QString());
    return list;
}

} // namespace

DraftPage::DraftPage(QWidget* parent)
    : QWidget(parent), lstSDDrafts(makeDraftList(this)), m_drafts(*lstSDDrafts) {
    setObjectName(QStringLiteral("picWiz_3"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageParts::title(this, QStringLiteral("lblTitle_3"),
                                       QStringLiteral("Selecting or Creating a Draft")));
    layout->addWidget(PageParts::text(
        this, QStringLiteral("lblSDInfo"),
        QStringLiteral("Letterloom has listed your Microsoft Outlook Drafts below. If none of the "
                       "drafts below is acceptable (or this is your first time) let Letterloom "
                       "create one (for your to edit).")));
    QLabel* caption = PageParts::text(this, QStringLiteral("lblSDDrafts"),
                                      QStringLiteral("Microsoft Outlook Drafts:"));
    caption->setBuddy(lstSDDrafts);
    layout->addWidget(caption);
    layout->addWidget(lstSDDrafts);
    btnSDEdit = PageParts::button(this, QStringLiteral("btnSDEdit"), QStringLiteral("&Edit Draft"));
    cmdSDNew = PageParts::button(this, QStringLiteral("cmdSDNew"), QStringLiteral("&Create New"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(btnSDEdit);
    row->addWidget(cmdSDNew);
    layout->addLayout(row);
    layout->addSpacing(12);
    layout->addWidget(PageParts::text(
        this, QStringLiteral("lblSDTip"),
        QStringLiteral(
            "Tip: Feel free to insert square brackets ([]) with a column name inside the "
            "subject or mailbody to enable personalized emails. I.e. if you have a column "
            "called FirstName you may type [FirstName] to enable Letterloom to replace "
            "that text when sending.")));
    layout->addStretch();

    connect(cmdSDNew, &QPushButton::clicked, this, &DraftPage::createRequested);
    connect(btnSDEdit, &QPushButton::clicked, this, &DraftPage::editRequested);
}
