#include "ComponentOverride.h"
#include "TestHome.h"

#include "platform/component/CreateObject.h"
#include "platform/odbc/OdbcCatalog.h"
#include "platform/odbc/OdbcComponents.h"
#include "platform/odbc/OdbcConnection.h"
#include "source/ValueText.h"

#include <QTest>

#include <sqlite3.h>

// The data-access component against a real SQLite database through the
// SQLite ODBC driver.
class tst_OdbcConnection : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    QString m_database;

    static void exec(sqlite3* db, const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const QString text = QString::fromUtf8(error);
            sqlite3_free(error);
            QFAIL(qPrintable(text));
        }
    }

    QString connectionString() const {
        return QStringLiteral("DRIVER={SQLite3};Database=%1;NoCreat=1").arg(m_database);
    }

    std::shared_ptr<ado::Connection> open() {
        auto connection = CreateObjectAs<ado::Connection>(QStringLiteral("ADODB.Connection"));
        if (!connection)
            return nullptr;
        connection->Open(connectionString());
        return connection;
    }

    struct Result {
        QStringList names;
        QList<QStringList> rows;
        QList<QList<bool>> nulls;
    };

    static Result readAll(ado::Recordset& set) {
        Result result;
        for (int i = 0; i < set.FieldCount(); ++i)
            result.names << set.FieldName(i);
        while (!set.Eof()) {
            QStringList row;
            QList<bool> nulls;
            for (int i = 0; i < set.FieldCount(); ++i) {
                row << ValueText(set.FieldValue(i));
                nulls << set.FieldValue(i).isNull();
            }
            result.rows << row;
            result.nulls << nulls;
            set.MoveNext();
        }
        return result;
    }

private slots:
    void initTestCase() {
        RegisterOdbcComponents();
        m_database = m_home.file(QStringLiteral("receivers.db"));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(m_database.toUtf8().constData(), &db), SQLITE_OK);
        exec(db, "CREATE TABLE people (id INTEGER, name TEXT, mail TEXT, score REAL);"
                 "INSERT INTO people VALUES (1, 'Ann', 'ann@example.com', 1.5);"
                 "INSERT INTO people VALUES (2, NULL, 'bob@example.com', NULL);"
                 "INSERT INTO people VALUES (NULL, '', 'cy@example.com', 3);"
                 "CREATE TABLE many (n INTEGER);"
                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 25) "
                 "INSERT INTO many SELECT x FROM c;"
                 "CREATE TABLE empty (a TEXT, b TEXT);"
                 "CREATE TABLE long (t TEXT, b BLOB);"
                 "INSERT INTO long VALUES (replace(hex(zeroblob(5000)), '0', 'é'), zeroblob(9000));");
        sqlite3_close(db);
    }

    void readsRowsNullsAndEmptyTexts() {
        auto connection = open();
        QVERIFY(connection);
        QVERIFY(connection->DbmsName().contains(QLatin1String("SQLite"), Qt::CaseInsensitive));
        auto set =
            connection->Execute(QStringLiteral("SELECT id, name, mail FROM people ORDER BY rowid"));
        const Result result = readAll(*set);
        QCOMPARE(result.names, (QStringList{"id", "name", "mail"}));
        QCOMPARE(result.rows.size(), 3);
        QCOMPARE(result.rows[0], (QStringList{"1", "Ann", "ann@example.com"}));
        QCOMPARE(result.rows[1], (QStringList{"2", "", "bob@example.com"}));
        QCOMPARE(result.nulls[1], (QList<bool>{false, true, false}));
        // A null in the first column and an empty text stay apart.
        QCOMPARE(result.nulls[2], (QList<bool>{true, false, false}));
        QVERIFY(set->Eof());
        QVERIFY_THROWS_EXCEPTION(ado::Error, set->MoveNext());
    }

    void maxRowsStopsTheResult_data() {
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<int>("expected");
        QTest::newRow("no limit") << 0 << 25;
        QTest::newRow("ten") << 10 << 10;
        QTest::newRow("more than there are") << 100 << 25;
    }

    void maxRowsStopsTheResult() {
        QFETCH(int, maxRows);
        QFETCH(int, expected);
        auto connection = open();
        auto set = connection->Execute(QStringLiteral("SELECT n FROM many"), maxRows);
        QCOMPARE(readAll(*set).rows.size(), expected);
    }

    void duplicateNamesAndNoRows() {
        auto connection = open();
        auto same = connection->Execute(QStringLiteral("SELECT mail, mail FROM people"));
        QCOMPARE(readAll(*same).names, (QStringList{"mail", "mail"}));
        auto none = connection->Execute(QStringLiteral("SELECT a, b FROM empty"));
        QVERIFY(none->Eof());
        QCOMPARE(none->FieldCount(), 2);
    }

    void failuresAreErrors() {
        auto connection = CreateObjectAs<ado::Connection>(QStringLiteral("ADODB.Connection"));
        QVERIFY(connection);
        QVERIFY_THROWS_EXCEPTION(ado::Error, connection->Execute(QStringLiteral("SELECT 1")));
        QVERIFY_THROWS_EXCEPTION(
            ado::Error, connection->Open(QStringLiteral("DRIVER={SQLite3};Database=%1;NoCreat=1")
                                             .arg(m_home.file(QStringLiteral("missing.db")))));
        QVERIFY_THROWS_EXCEPTION(ado::Error,
                                 connection->Open(QStringLiteral("DRIVER={No Such Driver}")));
        auto good = open();
        QVERIFY_THROWS_EXCEPTION(ado::Error,
                                 good->Execute(QStringLiteral("SELECT TOP 10 name FROM people")));
        QVERIFY_THROWS_EXCEPTION(ado::Error,
                                 good->Execute(QStringLiteral("SELECT nothing FROM nowhere")));
    }

    void longValuesArriveWhole() {
        // Both are longer than one piece of the driver's reads.
        auto connection = open();
        auto set = connection->Execute(QStringLiteral("SELECT t, b FROM long"));
        QCOMPARE(set->FieldValue(0).toString(), QString(10000, QChar(0xE9)));
        QCOMPARE(set->FieldValue(1).toByteArray(), QByteArray(9000, '\0'));
    }

    void aResultOutlivesItsConnectionObject() {
        std::unique_ptr<ado::Recordset> set;
        {
            auto connection = open();
            set = connection->Execute(QStringLiteral("SELECT n FROM many ORDER BY n"));
        }
        QCOMPARE(readAll(*set).rows.size(), 25);
    }

    void catalogListsTheSqliteDriver() {
        const auto catalog = OdbcCatalog::read();
        QVERIFY(catalog);
        QVERIFY(catalog->drivers.contains(QStringLiteral("SQLite3")));
        QVERIFY(IsFileDriver(QStringLiteral("SQLite3")));
        QVERIFY(!IsFileDriver(QStringLiteral("PostgreSQL Unicode")));
        QVERIFY(CreateObject(QStringLiteral("DataLinks")));
    }

    void connectionPairs_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("pair");
        QTest::newRow("plain") << "/tmp/a.db"
                               << "Database=/tmp/a.db";
        QTest::newRow("semicolon") << "a;b"
                                   << "Database={a;b}";
        QTest::newRow("brace") << "a}b"
                               << "Database={a}}b}";
        QTest::newRow("leading space") << " a"
                                       << "Database={ a}";
    }

    void connectionPairs() {
        QFETCH(QString, value);
        QFETCH(QString, pair);
        QCOMPARE(ConnectionPair(QStringLiteral("Database"), value), pair);
    }
};

QTEST_MAIN(tst_OdbcConnection)
#include "tst_OdbcConnection.moc"
