#include "wizard/PreviewList.h"

#include <QTest>
#include <QTreeWidget>

class tst_PreviewList : public QObject {
    Q_OBJECT

    static void fill(QTreeWidget& list) {
        PreviewList::Fill(list, {"Name", "Mail", "City"}, {{"Ann", "ann@x.org", "Oslo"}, {"Bob"}});
    }

private slots:
    void readsWhatFillShows() {
        QTreeWidget list;
        fill(list);
        const PreviewTable table = PreviewList::Read(list);
        QCOMPARE(table.columns.size(), 3);
        QCOMPARE(table.columns.at(2).number, 3);
        QCOMPARE(table.columns.at(2).name, QStringLiteral("City"));
        QCOMPARE(table.rows.size(), 2);
        QCOMPARE(table.cell(0, 2), QStringLiteral("ann@x.org"));
        QCOMPARE(table.cell(1, 3), QString()); // a short row reads empty
        QCOMPARE(table.cell(5, 1), QString());
        QCOMPARE(table.EMailColumn(), 0);
    }

    void markMovesAndNeverDuplicates() {
        QTreeWidget list;
        fill(list);
        PreviewList::DescribeColumn(list, 1, QStringLiteral("First"), true);
        PreviewList::DescribeColumn(list, 3, QStringLiteral("Town"), true);
        QCOMPARE(PreviewList::ColumnTag(list, 1), QString());
        QCOMPARE(PreviewList::ColumnTag(list, 3), QStringLiteral("EMail"));
        QCOMPARE(PreviewList::EMailColumn(list), 3);
        // Renamed without the mark: the mark goes, the name stays as given.
        PreviewList::DescribeColumn(list, 3, QString(), false);
        QCOMPARE(PreviewList::EMailColumn(list), 0);
        QCOMPARE(PreviewList::ColumnName(list, 3), QString());
        QCOMPARE(PreviewList::ColumnName(list, 1), QStringLiteral("First"));
        // No cell changes.
        QCOMPARE(PreviewList::Read(list).rows.at(0), QStringList({"Ann", "ann@x.org", "Oslo"}));
    }

    void onlyTheExactTagMarks() {
        QTreeWidget list;
        fill(list);
        list.headerItem()->setData(1, Qt::UserRole, QStringLiteral("email"));
        QCOMPARE(PreviewList::EMailColumn(list), 0);
        list.headerItem()->setData(2, Qt::UserRole, QStringLiteral("EMail"));
        list.headerItem()->setData(1, Qt::UserRole, QStringLiteral("EMail"));
        QCOMPARE(PreviewList::EMailColumn(list), 2); // the lowest-numbered wins
        QCOMPARE(PreviewList::Read(list).EMailColumn(), 2);
    }

    void fillDropsOldNamesAndMarks() {
        QTreeWidget list;
        fill(list);
        PreviewList::DescribeColumn(list, 2, QStringLiteral("Address"), true);
        PreviewList::Fill(list, {"Column 1", "Column 2"}, {{"a", "b"}});
        QCOMPARE(PreviewList::ColumnCount(list), 2);
        QCOMPARE(PreviewList::ColumnName(list, 2), QStringLiteral("Column 2"));
        QCOMPARE(PreviewList::EMailColumn(list), 0);
        QCOMPARE(list.topLevelItemCount(), 1);
        PreviewList::Fill(list, {}, {});
        QCOMPARE(PreviewList::ColumnCount(list), 0);
        QCOMPARE(list.topLevelItemCount(), 0);
    }
};

QTEST_MAIN(tst_PreviewList)
#include "tst_PreviewList.moc"
