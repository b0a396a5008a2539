#include "source/LimitStatement.h"

#include <QTest>

class tst_LimitStatement : public QObject {
    Q_OBJECT

private slots:
    void rewrites_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("executed");
        QTest::newRow("plain") << "SELECT Name, Mail FROM Customers"
                               << "SELECT TOP 10 Name, Mail FROM Customers";
        QTest::newRow("lower case") << "select Name from Customers"
                                    << "SELECT TOP 10 Name from Customers";
        QTest::newRow("has TOP") << "SELECT TOP 50 Name FROM Customers"
                                 << "SELECT TOP 50 Name FROM Customers";
        QTest::newRow("top in quoted text") << "SELECT Name FROM Customers WHERE Note = ' top '"
                                            << "SELECT Name FROM Customers WHERE Note = ' top '";
        QTest::newRow("distinct") << "SELECT DISTINCT City FROM Customers"
                                  << "SELECT TOP 10 DISTINCT City FROM Customers";
        QTest::newRow("sub-query")
            << "SELECT Name FROM Customers WHERE Id IN (SELECT Id FROM Orders)"
            << "SELECT TOP 10 Name FROM Customers WHERE Id IN (SELECT TOP 10 Id FROM Orders)";
        QTest::newRow("line break after SELECT") << "SELECT\nName FROM Customers"
                                                 << "SELECT\nName FROM Customers";
        QTest::newRow("tab after SELECT") << "SELECT\tName FROM t"
                                          << "SELECT\tName FROM t";
        QTest::newRow("end of a longer word") << "PRESELECT x"
                                              << "PRESELECT TOP 10 x";
        QTest::newRow("no SELECT") << "UPDATE t SET a = 1"
                                   << "UPDATE t SET a = 1";
    }

    void rewrites() {
        QFETCH(QString, typed);
        QFETCH(QString, executed);
        QCOMPARE(LimitStatement(typed), executed);
    }

    void knowsWhereTopWorks_data() {
        QTest::addColumn<QString>("dbms");
        QTest::addColumn<bool>("top");
        QTest::newRow("SQL Server") << "Microsoft SQL Server" << true;
        QTest::newRow("Access") << "ACCESS" << true;
        QTest::newRow("Sybase") << "Adaptive Server Enterprise" << true;
        QTest::newRow("SQLite") << "SQLite" << false;
        QTest::newRow("PostgreSQL") << "PostgreSQL" << false;
        QTest::newRow("MySQL") << "MySQL" << false;
        QTest::newRow("Oracle") << "Oracle" << false;
        QTest::newRow("unknown") << "" << false;
    }

    void knowsWhereTopWorks() {
        QFETCH(QString, dbms);
        QFETCH(bool, top);
        QCOMPARE(UnderstandsTop(dbms), top);
    }
};

QTEST_MAIN(tst_LimitStatement)
#include "tst_LimitStatement.moc"
