#include "platform/component/CreateObject.h"
#include "platform/odbc/OdbcComponents.h"
#include "sendout/SendoutRun.h"
#include "source/DataAccess.h"
#include "wizard/frmExeTask.h"

#include "MessageBoxSpy.h"
#include "ParsedMessage.h"
#include "PostgresTestDatabase.h"
#include "SendoutWizard.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

// A sendout whose receivers come from a real PostgreSQL server.
class tst_SendoutPostgres : public QObject {
    Q_OBJECT

    PostgresTestDatabase m_database;
    const QString& m_connection = m_database.connectionString();

    void run(const QString& statement) { m_database.run(statement); }

private slots:
    void initTestCase() {
        QVERIFY2(m_database.isRunning(), "the PostgreSQL test server is not running");
        run(QStringLiteral("DROP TABLE IF EXISTS sendout_receivers, sendout_empty"));
        // More rows than the preview shows, a null name and an invalid address.
        run(QStringLiteral("CREATE TABLE sendout_receivers AS SELECT n, "
                           "CASE WHEN n = 4 THEN NULL ELSE 'Name' || n END AS first, "
                           "'Last' || n AS last, "
                           "CASE WHEN n = 7 THEN 'nobody' ELSE 'pg' || n || '@example.org' END "
                           "AS mail, n * 11 AS code FROM generate_series(1, 25) AS n"));
        run(QStringLiteral("CREATE TABLE sendout_empty (a text, b text)"));
    }
    void cleanup() { frmExeTask::unload(); }

    void everyRowOfTheStatementIsSent() {
        SendoutWizard app(true);
        QVERIFY2(app.ready(), qPrintable(app.why()));
        QVERIFY(app.fillDataSource(
            m_connection,
            QStringLiteral("SELECT first AS \"FirstName\", last AS \"LastName\", mail, code AS "
                           "\"Code\" FROM sendout_receivers ORDER BY n")));
        QVERIFY(app.walkToStart(3));
        MessageBoxSpy boxes;
        app.finish();
        QCOMPARE(boxes.texts(), QStringList{SendoutRun::kSucceeded});
        QCOMPARE(app.window->btnCancel->text(), QStringLiteral("Exit"));

        QTRY_COMPARE_WITH_TIMEOUT(app.server.received().size(), 24, 60000);
        QSet<QString> subjects;
        for (const auto& message : app.server.received())
            subjects.insert(message.to.first() + QLatin1Char('|') +
                            ParsedMessage::parse(message.content).subject);
        QVERIFY(subjects.contains(QStringLiteral("pg25@example.org|Offer for Name25 Last25")));
        // A null is merged as the empty text.
        QVERIFY(subjects.contains(QStringLiteral("pg4@example.org|Offer for  Last4")));
        QCOMPARE(subjects.size(), 24);
    }

    void statementWithoutRows() {
        SendoutWizard app(true);
        QVERIFY2(app.ready(), qPrintable(app.why()));
        // The preview has its rows; the table is emptied before Finish.
        run(QStringLiteral("INSERT INTO sendout_empty VALUES ('x', 'x@example.org')"));
        QVERIFY(app.fillDataSource(m_connection, QStringLiteral("SELECT a, b FROM sendout_empty")));
        QVERIFY(app.walkToStart(2));
        run(QStringLiteral("DELETE FROM sendout_empty"));
        MessageBoxSpy boxes;
        app.finish();
        QCOMPARE(boxes.texts(), QStringList{SendoutRun::kReadFailed});
        QVERIFY(app.window->btnNext->isEnabled());
        QCOMPARE(app.count(outlook::olFolderOutbox) + app.count(outlook::olFolderSentMail), 0);
    }
};

QTEST_MAIN(tst_SendoutPostgres)
#include "tst_SendoutPostgres.moc"
