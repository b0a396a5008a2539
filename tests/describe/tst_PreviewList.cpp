#include "wizard/PreviewList.h"

#include <QTest>
#include <QTreeWidget>

class tst_PreviewList : public QObject {
    Q_OBJECT

    static void fill(QTreeWidget& list) {
        PreviewList::fill(list, {"Name", "Mail", "City"}, {{"Ann", "ann@x.org", "Oslo"}, {"Bob"}});
    }

private slots:
    void readsWhatFillShows() {
        QTreeWidget list;
        fill(list);
        const PreviewTable table = PreviewList::read(list);
        QCOMPARE(table.columns.size(), 3);
        QCOMPARE(table.columns.at(2).number, 3);
        QCOMPARE(table.columns.at(2).name, QStringLiteral("City"));
        QCOMPARE(table.rows.size(), 2);
        QCOMPARE(table.cell(0, 2), QStringLiteral("ann@x.org"));
        QCOMPARE(table.cell(1, 3), QString()); // a short row reads empty
        QCOMPARE(table.cell(5, 1), QString());
        QCOMPARE(table.emailColumn(), 0);
    }

    void markMovesAndNeverDuplicates() {
        QTreeWidget list;
        fill(list);
        PreviewList::describeColumn(list, 1, QStringLiteral("First"), true);
        PreviewList::describeColumn(list, 3, QStringLiteral("Town"), true);
        QCOMPARE(PreviewList::columnTag(list, 1), QString());
        QCOMPARE(PreviewList::columnTag(list, 3), QStringLiteral("EMail"));
        QCOMPARE(PreviewList::emailColumn(list), 3);
        // Renamed without the mark: the mark goes, the name stays as given.
        PreviewList::describeColumn(list, 3, QString(), false);
        QCOMPARE(PreviewList::emailColumn(list), 0);
        QCOMPARE(PreviewList::columnName(list, 3), QString());
        QCOMPARE(PreviewList::columnName(list, 1), QStringLiteral("First"));
        // No cell changes.
        QCOMPARE(PreviewList::read(list).rows.at(0), QStringList({"Ann", "ann@x.org", "Oslo"}));
    }

    void onlyTheExactTagMarks() {
        QTreeWidget list;
        fill(list);
        list.headerItem()->setData(1, Qt::UserRole, QStringLiteral("email"));
        QCOMPARE(PreviewList::emailColumn(list), 0);
        list.headerItem()->setData(2, Qt::UserRole, QStringLiteral("EMail"));
        list.headerItem()->setData(1, Qt::UserRole, QStringLiteral("EMail"));
        QCOMPARE(PreviewList::emailColumn(list), 2); // the lowest-numbered wins
        QCOMPARE(PreviewList::read(list).emailColumn(), 2);
    }

    void fillDropsOldNamesAndMarks() {
        QTreeWidget list;
        fill(list);
        PreviewList::describeColumn(list, 2, QStringLiteral("Address"), true);
        PreviewList::fill(list, {"Column 1", "Column 2"}, {{"a", "b"}});
        QCOMPARE(PreviewList::columnCount(list), 2);
        QCOMPARE(PreviewList::columnName(list, 2), QStringLiteral("Column 2"));
        QCOMPARE(PreviewList::emailColumn(list), 0);
        QCOMPARE(list.topLevelItemCount(), 1);
        PreviewList::fill(list, {}, {});
        QCOMPARE(PreviewList::columnCount(list), 0);
        QCOMPARE(list.topLevelItemCount(), 0);
    }
};

QTEST_MAIN(tst_PreviewList)
#include "tst_PreviewList.moc"
