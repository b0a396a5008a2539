#include "PostgresTestDatabase.h"

#include "platform/component/CreateObject.h"
#include "platform/odbc/OdbcComponents.h"
#include "source/DataAccess.h"
#include "source/DatabasePreview.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The database source against a real PostgreSQL server through its ODBC
// driver; the server is started by the test run (tests/scripts/postgres.sh).
class tst_PostgresSource : public QObject {
    Q_OBJECT

private:
    PostgresTestDatabase m_database;
    const QString& m_connection = m_database.connectionString();

    void run(const QString& statement) { m_database.run(statement); }

    DatabasePreview::Result load(const QString& statement) {
        return DatabasePreview::load(ReceiverSourceSettings::dataSource(m_connection, statement));
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_database.isRunning(), "the PostgreSQL test server is not running");
        run(QStringLiteral("DROP TABLE IF EXISTS receivers, many, empty"));
        run(QStringLiteral(
            "CREATE TABLE receivers (id integer, name text, mail text, joined date, vip boolean)"));
        run(QStringLiteral(
            "INSERT INTO receivers VALUES (NULL, 'Ann', 'ann@example.com', '2024-05-01', true),"
            "(2, NULL, 'bob@example.com', NULL, false), (3, '', 'cy@example.com', NULL, NULL)"));
        run(QStringLiteral("CREATE TABLE many AS SELECT generate_series(1, 25) AS n"));
        run(QStringLiteral("CREATE TABLE empty (a text, b text)"));
    }

    void previewsRowsWithNulls() {
        const auto result =
            load(QStringLiteral("SELECT id, name, mail FROM receivers ORDER BY mail"));
        QCOMPARE(result.outcome, DatabasePreview::Outcome::Loaded);
        QCOMPARE(result.columns, (QStringList{"id", "name", "mail"}));
        QCOMPARE(result.rows, (QList<QStringList>{{"", "Ann", "ann@example.com"},
                                                  {"2", "", "bob@example.com"},
                                                  {"3", "", "cy@example.com"}}));
    }

    void tenOfManyWithoutTop() {
        // PostgreSQL rejects TOP, so the statement runs as typed.
        const auto result = load(QStringLiteral("SELECT n FROM many ORDER BY n"));
        QCOMPARE(result.outcome, DatabasePreview::Outcome::Loaded);
        QCOMPARE(result.rows.size(), 10);
        QCOMPARE(result.rows.last(), QStringList{"10"});
    }

    void sameNamesTwice() {
        const auto result = load(QStringLiteral("SELECT mail, mail FROM receivers"));
        QCOMPARE(result.columns, (QStringList{"mail", "mail"}));
    }

    void failures_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<int>("outcome");
        QTest::newRow("no rows") << "SELECT a, b FROM empty"
                                 << int(DatabasePreview::Outcome::NoData);
        QTest::newRow("rejected") << "SELECT TOP 10 a FROM empty"
                                  << int(DatabasePreview::Outcome::ExecuteFailed);
    }

    void failures() {
        QFETCH(QString, statement);
        QFETCH(int, outcome);
        QCOMPARE(int(load(statement).outcome), outcome);
    }

    void wrongPasswordFailsToConnect() {
        QString wrong = m_connection;
        wrong.replace(QRegularExpression(QStringLiteral("Pwd=[^;]*")), QStringLiteral("Pwd=wrong"));
        QCOMPARE(DatabasePreview::load(
                     ReceiverSourceSettings::dataSource(wrong, QStringLiteral("SELECT 1")))
                     .outcome,
                 DatabasePreview::Outcome::ConnectFailed);
    }

    void readsTheWholeResultForTheSendout() {
        auto connection = CreateObjectAs<ado::Connection>(QStringLiteral("ADODB.Connection"));
        connection->Open(m_connection);
        auto set = connection->Execute(QStringLiteral("SELECT n FROM many"));
        int rows = 0;
        for (; !set->Eof(); set->MoveNext())
            ++rows;
        QCOMPARE(rows, 25);
    }
};

QTEST_MAIN(tst_PostgresSource)
#include "tst_PostgresSource.moc"
