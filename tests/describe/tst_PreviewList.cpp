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

    // Each role on one column at most; the mark and the roles are apart, and
    // a fresh preview drops them.
    void rolesMoveLikeTheMark() {
        QTreeWidget list;
        fill(list);
        PreviewList::describeColumn(list, 1, "Name", false, ColumnRole::Attachments);
        PreviewList::describeColumn(list, 2, "Mail", true, ColumnRole::Bcc);
        PreviewList::describeColumn(list, 3, "City", false, ColumnRole::Attachments);
        PreviewTable table = PreviewList::read(list);
        QCOMPARE(table.columns.at(0).role, ColumnRole::None);
        QCOMPARE(list.headerItem()->text(0), QStringLiteral("Name"));
        QCOMPARE(table.columns.at(1).role, ColumnRole::Bcc);
        QCOMPARE(table.emailColumn(), 2);
        QCOMPARE(table.roleColumn(ColumnRole::Attachments), 3);
        QCOMPARE(list.headerItem()->text(2), QStringLiteral("City (attachment files)"));
        const RoleColumns roles = RoleColumns::of(table);
        QCOMPARE((QList<int>{roles.attachments, roles.cc, roles.bcc, roles.replyTo}),
                 (QList<int>{3, 0, 2, 0}));
        // The mark moves; the role stays.
        PreviewList::describeColumn(list, 1, "Name", true);
        table = PreviewList::read(list);
        QCOMPARE(table.emailColumn(), 1);
        QCOMPARE(table.roleColumn(ColumnRole::Bcc), 2);
        QCOMPARE(table.columns.at(1).name, QStringLiteral("Mail"));
        PreviewList::fill(list, {"A", "B"}, {});
        QCOMPARE(RoleColumns::of(PreviewList::read(list)).any(), false);
        QCOMPARE(PreviewList::columnName(list, 1), QStringLiteral("A"));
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
