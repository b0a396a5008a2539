#include "platform/component/CreateObject.h"
#include "platform/odbc/OdbcComponents.h"
#include "sendout/SendoutRun.h"
#include "source/DataAccess.h"
#include "wizard/BusyDatabaseWait.h"
#include "wizard/frmExeTask.h"

#include "MessageBoxSpy.h"
#include "ParsedMessage.h"
#include "PostgresTestDatabase.h"
#include "SendoutWizard.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Presses ESC in the busy window once the server runs a statement that
// holds the text. A timer of the window's thread looks for it, so the
// press happens only while the window handles its events.
class EscWhileRunning {
public:
    EscWhileRunning(const PostgresTestDatabase& database, const QString& text) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &database, text] {
            if (pressed || !frmExeTask::isLoaded() || !database.statementActive(text))
                return;
            pressed = true;
            busyVisible = frmExeTask::get().isVisible();
            busyCaption = frmExeTask::get().caption();
            busyHint = frmExeTask::get().findChild<QLabel*>("lblHint")->text();
            QTest::keyClick(&frmExeTask::get(), Qt::Key_Escape);
        });
        m_timer.start();
    }

    bool pressed = false;
    bool busyVisible = false;
    QString busyCaption;
    QString busyHint;

private:
    QTimer m_timer;
};

const QString kQuerying =
    QStringLiteral("Quering ODBC datasource (this may take several minutes)...");

} // namespace

// A sendout whose receivers come from a real PostgreSQL server, and the
// wizard's waits for that server.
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
        run(QStringLiteral("DROP TABLE IF EXISTS sendout_gate"));
        run(QStringLiteral("CREATE TABLE sendout_gate AS SELECT 1 AS open"));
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

    void escStopsARunningPreview() {
        SendoutWizard app(true);
        QVERIFY2(app.ready(), qPrintable(app.why()));
        MessageBoxSpy boxes;
        const QString statement = QStringLiteral("SELECT pg_sleep(3600) AS sleeping");
        EscWhileRunning esc(m_database, statement);
        QVERIFY(!app.fillDataSource(m_connection, statement));
        QVERIFY(esc.pressed);
        QVERIFY(esc.busyVisible);
        QCOMPARE(esc.busyCaption, kQuerying);
        QCOMPARE(esc.busyHint, BusyDatabaseWait::kHint);
        // Stopped by the user: no message, page 1 as it was, nothing left
        // running on the server.
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(app.window->intCurrentPage(), WizardPage::Source);
        QVERIFY(!frmExeTask::isLoaded());
        // The server reports the session idle a moment after the client has its answer.
        QTRY_VERIFY(!m_database.statementActive(statement));
    }

    void escWhileTheSendoutStatementWaits_data() {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("sent");
        QTest::newRow("No: the statement runs on")
            << false << QStringList{SendoutRun::kStopQuestion, SendoutRun::kSucceeded} << 24;
        QTest::newRow("Yes: the sendout stops")
            << true << QStringList{SendoutRun::kStopQuestion} << 0;
    }

    void escWhileTheSendoutStatementWaits() {
        QFETCH(bool, stop);
        QFETCH(QStringList, messages);
        QFETCH(int, sent);
        SendoutWizard app(true);
        QVERIFY2(app.ready(), qPrintable(app.why()));
        const QString statement = QStringLiteral(
            "SELECT first AS \"FirstName\", last AS \"LastName\", mail, code AS \"Code\" "
            "FROM sendout_receivers CROSS JOIN sendout_gate ORDER BY n");
        QVERIFY(app.fillDataSource(m_connection, statement));
        QVERIFY(app.walkToStart(3));

        // Another session holds the gate, so the statement waits for it.
        auto gate = CreateObjectAs<ado::Connection>(QStringLiteral("ADODB.Connection"));
        gate->Open(m_connection);
        QVERIFY(gate->BeginTransaction());
        gate->Execute(QStringLiteral("LOCK TABLE sendout_gate IN ACCESS EXCLUSIVE MODE"));

        MessageBoxSpy boxes;
        boxes.answerNext(stop);
        QString hintAtTheEnd = QStringLiteral("not seen");
        boxes.onShow([&](const MessageBoxSpy::Shown& shown) {
            // Answered No, the statement gets the gate and runs to its end.
            if (shown.text == SendoutRun::kStopQuestion && !stop)
                gate->RollbackTransaction();
            if (shown.text == SendoutRun::kSucceeded)
                hintAtTheEnd = frmExeTask::get().findChild<QLabel*>("lblHint")->text();
        });
        EscWhileRunning esc(m_database, statement.left(40));
        app.finish();
        gate->RollbackTransaction();

        QVERIFY(esc.pressed);
        QCOMPARE(esc.busyCaption, kQuerying);
        QCOMPARE(esc.busyHint, BusyDatabaseWait::kHint);
        QCOMPARE(boxes.texts(), messages);
        // The hint goes with the wait.
        QCOMPARE(hintAtTheEnd, stop ? QStringLiteral("not seen") : QString());
        QVERIFY(!frmExeTask::isLoaded());
        // The server reports the session idle a moment after the client has its answer.
        QTRY_VERIFY(!m_database.statementActive(statement.left(40)));
        QCOMPARE(app.count(outlook::olFolderOutbox) + app.count(outlook::olFolderSentMail), sent);
        QCOMPARE(app.window->btnCancel->text(),
                 stop ? QStringLiteral("Cancel") : QStringLiteral("Exit"));
    }
};

QTEST_MAIN(tst_SendoutPostgres)
#include "tst_SendoutPostgres.moc"
