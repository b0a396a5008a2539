#include "ComponentOverride.h"
#include "NamedMakers.h"
#include "TestHome.h"

#include "platform/odbc/OdbcComponents.h"
#include "source/DatabasePreview.h"

#include <QTest>

#include <sqlite3.h>

// The database preview against a real SQLite database through its ODBC driver.
class tst_DatabasePreview : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    QString m_file;
    QString m_connection;

    // The rows of table many, read past the driver.
    int manyRows() {
        sqlite3* db = nullptr;
        sqlite3_open_v2(m_file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM many", -1, &statement, nullptr);
        const int rows =
            sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }

    DatabasePreview::Result load(const QString& statement, const QString& connection = QString()) {
        return DatabasePreview::load(
            ReceiverSourceSettings::dataSource(connection.isEmpty() ? m_connection : connection,
                                               statement),
            NamedConnectionMaker());
    }

private slots:
    void initTestCase() {
        RegisterOdbcComponents();
        m_file = m_home.file(QStringLiteral("receivers.db"));
        m_connection = QStringLiteral("DRIVER={SQLite3};Database=%1;NoCreat=1").arg(m_file);
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(m_file.toUtf8().constData(), &db), SQLITE_OK);
        const char* sql =
            "CREATE TABLE three (name TEXT, mail TEXT);"
            "INSERT INTO three VALUES ('Ann','ann@example.com'),(NULL,'bob@example.com'),"
            "('Cy',NULL);"
            "CREATE TABLE many (n INTEGER);"
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 25) "
            "INSERT INTO many SELECT x FROM c;"
            "CREATE TABLE blobs (b BLOB); INSERT INTO blobs VALUES (x'00ff');"
            "CREATE TABLE empty (a TEXT);";
        QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    void rowsAndColumns() {
        const auto three = load(QStringLiteral("SELECT name, mail FROM three ORDER BY rowid"));
        QCOMPARE(three.outcome, DatabasePreview::Outcome::Loaded);
        QCOMPARE(three.columns, (QStringList{"name", "mail"}));
        QCOMPARE(three.rows, (QList<QStringList>{
                                 {"Ann", "ann@example.com"}, {"", "bob@example.com"}, {"Cy", ""}}));

        // SQLite knows no TOP: the statement runs as typed and stops at ten rows.
        const auto many = load(QStringLiteral("SELECT n FROM many"));
        QCOMPARE(many.outcome, DatabasePreview::Outcome::Loaded);
        QCOMPARE(many.rows.size(), 10);
        QCOMPARE(many.rows.last(), QStringList{"10"});

        const auto same = load(QStringLiteral("SELECT mail, mail FROM three"));
        QCOMPARE(same.columns, (QStringList{"mail", "mail"}));
    }

    void failures_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("wrongConnection");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("listCleared");
        QTest::newRow("wrong connection")
            << "SELECT 1" << true << int(DatabasePreview::Outcome::ConnectFailed) << false;
        QTest::newRow("rejected statement")
            << "SELECT nothing FROM nowhere" << false
            << int(DatabasePreview::Outcome::ExecuteFailed) << false;
        QTest::newRow("no rows") << "SELECT a FROM empty" << false
                                 << int(DatabasePreview::Outcome::NoData) << false;
        QTest::newRow("not a query") << "UPDATE empty SET a = 'x'" << false
                                     << int(DatabasePreview::Outcome::NoData) << false;
        QTest::newRow("binary value")
            << "SELECT b FROM blobs" << false << int(DatabasePreview::Outcome::ReadFailed) << true;
    }

    void failures() {
        QFETCH(QString, statement);
        QFETCH(bool, wrongConnection);
        QFETCH(int, outcome);
        QFETCH(bool, listCleared);
        const QString connection = wrongConnection
                                       ? QStringLiteral("DRIVER={SQLite3};Database=%1;NoCreat=1")
                                             .arg(m_home.file("none.db"))
                                       : QString();
        const auto result = load(statement, connection);
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(result.listCleared, listCleared);
        QVERIFY(!DatabasePreview::message(result.outcome).isEmpty());
    }

    void writesAreRolledBack_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<int>("outcome");
        QTest::newRow("delete") << "DELETE FROM many" << int(DatabasePreview::Outcome::NoData);
        // The SQLite driver gives no rows for a statement that is not a query.
        QTest::newRow("insert returning")
            << "INSERT INTO many VALUES (100) RETURNING n" << int(DatabasePreview::Outcome::NoData);
    }

    void writesAreRolledBack() {
        QFETCH(QString, statement);
        QFETCH(int, outcome);
        QCOMPARE(int(load(statement).outcome), outcome);
        QCOMPARE(manyRows(), 25);
    }

    void missingComponent() {
        ComponentOverride missing = ComponentOverride::missing(QStringLiteral("ADODB.Connection"));
        QCOMPARE(load(QStringLiteral("SELECT 1")).outcome, DatabasePreview::Outcome::ConnectFailed);
    }

    void topOnlyWhereUnderstood() {
        QCOMPARE(DatabasePreview::previewStatement("SELECT a FROM t", "Microsoft SQL Server"),
                 QStringLiteral("SELECT TOP 10 a FROM t"));
        QCOMPARE(DatabasePreview::previewStatement("SELECT a FROM t", "PostgreSQL"),
                 QStringLiteral("SELECT a FROM t"));
    }
};

QTEST_MAIN(tst_DatabasePreview)
#include "tst_DatabasePreview.moc"
