#include "wizard/DescribePage.h"

#include "wizard/PageParts.h"
#include "wizard/PreviewList.h"
#include "wizard/frmRenameColumn.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

DescribePage::DescribePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picWiz_2"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageParts::title(this, QStringLiteral("lblTitle_2"),
                                       QStringLiteral("Refine & Describe Data")));
    layout->addWidget(PageParts::text(
        this, QStringLiteral("lblRDInfo"),
        QStringLiteral(
            "Name the columns to enable personalized emails (that is to be able to write "
            "Hello John!). Note: You must select one of the columns to be the source of "
            "email addresses.")));
    layout->addWidget(
        PageParts::text(this, QStringLiteral("lblRDData"),
                        QStringLiteral("First 10 rows from datasource (click column to name)")));
    lstRDData = new QTreeWidget(this);
    lstRDData->setObjectName(QStringLiteral("lstRDData"));
    lstRDData->setRootIsDecorated(false);
    lstRDData->setItemsExpandable(false);
    lstRDData->setUniformRowHeights(true);
    lstRDData->setSelectionMode(QAbstractItemView::SingleSelection);
    lstRDData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstRDData->header()->setSectionsClickable(true);
    lstRDData->header()->setSectionsMovable(false);
    lstRDData->setColumnCount(0);
    lstRDData->setHeaderLabels({});
    layout->addWidget(lstRDData, 1);

    connect(lstRDData->header(), &QHeaderView::sectionClicked, this,
            [this](int logicalIndex) { lstRDData_ColumnClick(logicalIndex + 1); });
}

PreviewTable DescribePage::table() const {
    return PreviewList::read(*lstRDData);
}

void DescribePage::fill(const QStringList& columns, const QList<QStringList>& rows) {
    PreviewList::fill(*lstRDData, columns, rows);
}

void DescribePage::lstRDData_ColumnClick(int columnNumber) {
    frmRenameColumn dialog(*lstRDData, window());
    dialog.lngColumnNo = columnNumber;
    dialog.Form_Load();
    dialog.exec();
}
