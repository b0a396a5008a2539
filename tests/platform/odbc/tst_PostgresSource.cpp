#include "NamedMakers.h"
#include "PostgresTestDatabase.h"

#include "platform/component/CreateObject.h"
#include "platform/odbc/OdbcComponents.h"
#include "source/DataAccess.h"
#include "source/DataSourceRecordSource.h"
#include "source/DatabasePreview.h"
#include "source/RecordSource.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <thread>

// The database source against a real PostgreSQL server through its ODBC
// driver; the server is started by the test run (tests/scripts/postgres.sh).
class tst_PostgresSource : public QObject {
    Q_OBJECT

private:
    PostgresTestDatabase m_database;
    const QString& m_connection = m_database.connectionString();

    void run(const QString& statement) { m_database.run(statement); }

    DatabasePreview::Result load(const QString& statement) {
        return DatabasePreview::load(ReceiverSourceSettings::dataSource(m_connection, statement),
                                     NamedConnectionMaker());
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
        run(QStringLiteral("DROP TABLE IF EXISTS preview_log"));
        run(QStringLiteral("CREATE TABLE preview_log (v text)"));
        run(QStringLiteral("INSERT INTO preview_log VALUES ('kept')"));
        run(QStringLiteral("CREATE OR REPLACE FUNCTION preview_bump() RETURNS text LANGUAGE sql "
                           "AS $$ INSERT INTO preview_log VALUES ('bumped') RETURNING v $$"));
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
                     ReceiverSourceSettings::dataSource(wrong, QStringLiteral("SELECT 1")),
                     NamedConnectionMaker())
                     .outcome,
                 DatabasePreview::Outcome::ConnectFailed);
    }

    void previewChangesNoData_data() {
        QTest::addColumn<QString>("statement");
        QTest::newRow("insert in a common table expression")
            << "WITH x AS (INSERT INTO preview_log VALUES ('cte') RETURNING v) SELECT v FROM x";
        QTest::newRow("function with a side effect") << "SELECT preview_bump()";
        QTest::newRow("update returning") << "UPDATE preview_log SET v = 'changed' RETURNING v";
        QTest::newRow("delete returning") << "DELETE FROM preview_log RETURNING v";
    }

    void previewChangesNoData() {
        QFETCH(QString, statement);
        QCOMPARE(load(statement).outcome, DatabasePreview::Outcome::Loaded);
        QCOMPARE(m_database.value(QStringLiteral("SELECT string_agg(v, ',') FROM preview_log")),
                 QStringLiteral("kept"));
    }

    void cancelStopsARunningStatement() {
        auto connection = CreateObjectAs<ado::Connection>(QStringLiteral("ADODB.Connection"));
        connection->Open(m_connection);
        bool failed = false;
        std::thread worker([&] {
            try {
                connection->Execute(QStringLiteral("SELECT pg_sleep(3600)"));
            } catch (const ado::Error&) {
                failed = true;
            }
        });
        while (!m_database.statementActive(QStringLiteral("SELECT pg_sleep(3600)")))
            QThread::msleep(20);
        connection->Cancel();
        worker.join();
        QVERIFY(failed);
        // The server reports the session idle a moment after the client has its answer.
        QTRY_VERIFY_WITH_TIMEOUT(!m_database.statementActive(QStringLiteral("SELECT pg_sleep(3600)")),
                                 30000);
        // A cancelled connection runs nothing more.
        QVERIFY_THROWS_EXCEPTION(ado::Error, connection->Execute(QStringLiteral("SELECT 1")));
    }

    void progressFromTheSizeOfTheResult() {
        DataSourceRecordSource source(
            ReceiverSourceSettings::dataSource(m_connection, QStringLiteral("SELECT n FROM many")),
            NamedConnectionMaker());
        QCOMPARE(source.open([](const QString&) {}), RecordSource::OpenResult::Opened);
        QCOMPARE(source.progress(), std::optional<double>(0.0));
        QStringList row;
        bool exhausted = false;
        for (int i = 0; i < 5; ++i)
            QCOMPARE(source.readNext(row, exhausted), RecordSource::ReadResult::Row);
        QCOMPARE(source.progress(), std::optional<double>(0.2));
        while (!exhausted)
            source.readNext(row, exhausted);
        QCOMPARE(source.progress(), std::optional<double>(1.0));
    }

    // The source makes its connection when it opens, with the maker it was
    // created with; one that gives none, or no maker, fails to open.
    void sourceConnectsWithItsMaker_data() {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<int>("opened");
        QTest::addColumn<int>("made");
        QTest::newRow("connection") << "named" << int(RecordSource::OpenResult::Opened) << 1;
        QTest::newRow("maker gives none")
            << "none" << int(RecordSource::OpenResult::OpenFailed) << 1;
        QTest::newRow("no maker") << "" << int(RecordSource::OpenResult::OpenFailed) << 0;
    }

    void sourceConnectsWithItsMaker() {
        QFETCH(QString, maker);
        QFETCH(int, opened);
        QFETCH(int, made);
        int calls = 0;
        ado::ConnectionMaker makeConnection;
        if (maker == QLatin1String("named"))
            makeConnection = [&calls, make = NamedConnectionMaker()] {
                ++calls;
                return make();
            };
        else if (maker == QLatin1String("none"))
            makeConnection = [&calls] {
                ++calls;
                return std::shared_ptr<ado::Connection>();
            };
        const std::unique_ptr<RecordSource> source = RecordSource::create(
            ReceiverSourceSettings::dataSource(m_connection, QStringLiteral("SELECT n FROM many")),
            makeConnection);
        QCOMPARE(calls, 0);
        QCOMPARE(int(source->open([](const QString&) {})), opened);
        QCOMPARE(calls, made);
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
