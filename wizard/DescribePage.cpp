#include "wizard/DescribePage.h"

#include "wizard/PageParts.h"
#include "wizard/PreviewList.h"
#include "wizard/frmRenameColumn.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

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
    QLabel* caption =
        PageParts::text(this, QStringLiteral("lblRDData"),
                        QStringLiteral("First 10 rows from datasource (click column to name)"));
    layout->addWidget(caption);
    lstRDData = new QTreeWidget(this);
    caption->setBuddy(lstRDData);
    // A list view does not take its name from its label as a text box does.
    lstRDData->setAccessibleName(caption->text());
    lstRDData->setAccessibleDescription(
        QStringLiteral("Left and Right choose a column; F2 or Enter names it"));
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

    connect(lstRDData->header(), &QHeaderView::sectionClicked, this, [this](int logicalIndex) {
        m_currentColumn = logicalIndex + 1;
        lstRDData_ColumnClick(logicalIndex + 1);
    });

    // Without a mouse: Left and Right choose a column, F2 or Enter opens its
    // dialog, and so does the list's context menu.
    lstRDData->installEventFilter(this);
    auto* nameColumn = new QAction(QStringLiteral("&Name this column..."), lstRDData);
    nameColumn->setObjectName(QStringLiteral("actRDNameColumn"));
    lstRDData->addAction(nameColumn);
    lstRDData->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(nameColumn, &QAction::triggered, this, [this] {
        if (currentColumn() > 0)
            lstRDData_ColumnClick(currentColumn());
    });
}

int DescribePage::currentColumn() const {
    const int count = lstRDData->columnCount();
    if (count == 0)
        return 0;
    return std::clamp(m_currentColumn, 1, count);
}

void DescribePage::setCurrentColumn(int columnNumber) {
    m_currentColumn = columnNumber;
    if (QTreeWidgetItem* row =
            lstRDData->currentItem() ? lstRDData->currentItem() : lstRDData->topLevelItem(0))
        lstRDData->setCurrentItem(row, columnNumber - 1);
}

bool DescribePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lstRDData && event->type() == QEvent::KeyPress && currentColumn() > 0) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Left:
            setCurrentColumn(std::max(1, currentColumn() - 1));
            return true;
        case Qt::Key_Right:
            setCurrentColumn(std::min(lstRDData->columnCount(), currentColumn() + 1));
            return true;
        case Qt::Key_F2:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            lstRDData_ColumnClick(currentColumn());
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

PreviewTable DescribePage::table() const {
    return PreviewList::read(*lstRDData);
}

void DescribePage::fill(const QStringList& columns, const QList<QStringList>& rows) {
    PreviewList::fill(*lstRDData, columns, rows);
    m_currentColumn = 1;
}

void DescribePage::lstRDData_ColumnClick(int columnNumber) {
    frmRenameColumn dialog(*lstRDData, window());
    dialog.lngColumnNo = columnNumber;
    dialog.strSourceFolder = m_sourceFolder;
    dialog.Form_Load();
    dialog.exec();
}
