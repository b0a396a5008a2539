#include "ComponentOverride.h"
#include "Controls.h"
#include "FixedMeasures.h"
#include "MessageBoxSpy.h"
#include "NamedMakers.h"
#include "TestHome.h"
#include "WindowChecks.h"

#include "platform/odbc/ConnectionBuilderDialog.h"
#include "platform/odbc/OdbcComponents.h"
#include "wizard/PreviewList.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sqlite3.h>

// Page 1 with the data-source option, on a real SQLite database through its
// ODBC driver.
class tst_DatabaseSourceWizard : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    QString m_file;
    FixedMeasures m_measures;
    std::unique_ptr<frmMain> m_window;
    // How many connections and builders the wizard had made.
    int m_connectionsMade = 0;
    int m_buildersMade = 0;

    QString connection() const {
        return QStringLiteral("DRIVER={SQLite3};Database=%1;NoCreat=1").arg(m_file);
    }

    void fill(const QString& connectionString, const QString& statement) {
        control<QLineEdit>(*m_window, "txtDSConnectionString")->setText(connectionString);
        control<QPlainTextEdit>(*m_window, "txtDSSQL")->setPlainText(statement);
    }

    void toPageOne() {
        if (m_window->intCurrentPage() == WizardPage::Welcome)
            m_window->btnNext->click();
        QCOMPARE(m_window->intCurrentPage(), WizardPage(1));
    }

private slots:
    void initTestCase() {
        RegisterOdbcComponents();
        m_file = m_home.file(QStringLiteral("receivers.db"));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(m_file.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(
            sqlite3_exec(db,
                         "CREATE TABLE r (name TEXT, mail TEXT);"
                         "INSERT INTO r VALUES ('Ann','ann@example.com'),('Bob','bob@example.com');"
                         "CREATE TABLE vacant (a TEXT);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }

    void init() {
        m_connectionsMade = 0;
        m_buildersMade = 0;
        WizardServices services;
        services.measures = &m_measures;
        services.hasADO = true;
        services.hasDataLinks = true;
        services.makeConnection = [this, make = NamedConnectionMaker()] {
            ++m_connectionsMade;
            return make();
        };
        services.makeDataLinks = [this, make = NamedDataLinksMaker()] {
            ++m_buildersMade;
            return make();
        };
        m_window = std::make_unique<frmMain>(services);
        QVERIFY(m_window->Form_Load());
        m_window->show();
        toPageOne();
    }

    void cleanup() {
        m_window.reset();
        QCOMPARE(leakedTopLevelWindows(), QStringList());
    }

    void previewFillsPageTwo() {
        MessageBoxSpy boxes;
        fill(connection(), QStringLiteral("SELECT name, mail FROM r ORDER BY name"));
        m_window->btnNext->click();
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(m_window->intCurrentPage(), WizardPage(2));
        const PreviewTable table = PreviewList::read(*control<QTreeWidget>(*m_window, "lstRDData"));
        QCOMPARE(table.columns.size(), 2);
        QCOMPARE(table.columns[1].name, QStringLiteral("mail"));
        QCOMPARE(table.rows,
                 (QList<QStringList>{{"Ann", "ann@example.com"}, {"Bob", "bob@example.com"}}));
        QVERIFY(!frmExeTask::isLoaded());
    }

    void failuresKeepPageOneAndTheList_data() {
        QTest::addColumn<bool>("wrongConnection");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("busyText");
        QTest::newRow("wrong connection")
            << true << "SELECT 1"
            << "There was an error connecting to the datasource!"
            << "Establishing Connection to ODBC datasource (this may take several minutes)...";
        QTest::newRow("rejected statement")
            << false << "SELECT x FROM missing"
            << "There was an error executing the SQL statement!"
            << "Quering ODBC datasource (this may take several minutes)...";
        QTest::newRow("no rows") << false << "SELECT a FROM vacant"
                                 << "The SQL statement didn't return any data!"
                                 << "Quering ODBC datasource (this may take several minutes)...";
    }

    void failuresKeepPageOneAndTheList() {
        QFETCH(bool, wrongConnection);
        QFETCH(QString, statement);
        QFETCH(QString, message);
        QFETCH(QString, busyText);
        // A first preview that later failures must leave alone.
        MessageBoxSpy boxes;
        fill(connection(), QStringLiteral("SELECT name FROM r"));
        m_window->btnNext->click();
        m_window->btnBack->click();
        QString shownBusyText;
        boxes.onShow([&](const MessageBoxSpy::Shown&) {
            shownBusyText = frmExeTask::isLoaded() ? frmExeTask::get().caption() : QString();
        });
        fill(wrongConnection ? QStringLiteral("DRIVER={SQLite3};Database=%1;NoCreat=1")
                                   .arg(m_home.file("none.db"))
                             : connection(),
             statement);
        m_window->btnNext->click();
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(shownBusyText, busyText);
        QCOMPARE(m_window->intCurrentPage(), WizardPage(1));
        QVERIFY(!frmExeTask::isLoaded());
        QCOMPARE(PreviewList::read(*control<QTreeWidget>(*m_window, "lstRDData")).rows.size(), 2);
    }

    void builderGivesTheStringOnOkOnly() {
        control<QLineEdit>(*m_window, "txtDSConnectionString")
            ->setText(QStringLiteral("typed before"));
        auto answer = [](bool ok, const QString& file) {
            QTimer::singleShot(0, [ok, file] {
                auto* dialog =
                    qobject_cast<ConnectionBuilderDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                const int sqlite = dialog->cboSource->findText(QStringLiteral("Driver: SQLite3"));
                QVERIFY(sqlite >= 0);
                dialog->cboSource->setCurrentIndex(sqlite);
                dialog->txtDatabaseFile->setText(file);
                // The test runs off the dialog's thread; until its outcome
                // comes back the dialog says it waits.
                dialog->btnTest->click();
                QCOMPARE(dialog->lblTestResult->text(),
                         QStringLiteral("Testing the connection..."));
                QVERIFY(!dialog->btnTest->isEnabled());
                QEventLoop tested;
                QObject::connect(dialog, &ConnectionBuilderDialog::connectionTested, &tested,
                                 &QEventLoop::quit);
                tested.exec();
                QVERIFY(dialog->lblTestResult->text().startsWith(
                    QStringLiteral("Test connection succeeded")));
                QVERIFY(dialog->btnTest->isEnabled());
                ok ? dialog->accept() : dialog->reject();
            });
        };
        answer(false, m_file);
        control<QPushButton>(*m_window, "btnDSConnectionstringBuild")->click();
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSConnectionString")->text(),
                 QStringLiteral("typed before"));
        answer(true, m_file);
        control<QPushButton>(*m_window, "btnDSConnectionstringBuild")->click();
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSConnectionString")->text(),
                 QStringLiteral("DRIVER={SQLite3};Database=%1").arg(m_file));
    }

    // Nothing is made up front: each preview connects afresh, and each click
    // on the build button gets a builder of its own.
    void componentsAreMadeForEachStep() {
        QCOMPARE(m_connectionsMade, 0);
        QCOMPARE(m_buildersMade, 0);
        MessageBoxSpy boxes;
        fill(connection(), QStringLiteral("SELECT name, mail FROM r"));
        m_window->btnNext->click();
        QCOMPARE(m_window->intCurrentPage(), WizardPage(2));
        m_window->btnBack->click();
        m_window->btnNext->click();
        QCOMPARE(m_window->intCurrentPage(), WizardPage(2));
        QCOMPARE(m_connectionsMade, 2);
        m_window->btnBack->click();
        for (int click = 0; click < 2; ++click) {
            QTimer::singleShot(0, [] {
                auto* dialog =
                    qobject_cast<ConnectionBuilderDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                dialog->reject();
            });
            control<QPushButton>(*m_window, "btnDSConnectionstringBuild")->click();
        }
        QCOMPARE(m_buildersMade, 2);
        QCOMPARE(m_connectionsMade, 2);
        QVERIFY(boxes.texts().isEmpty());
    }

    // A maker that gives no connection, or none handed in at all, is a
    // missing component: the preview cannot connect.
    void previewWithoutAConnection_data() {
        QTest::addColumn<bool>("maker");
        QTest::newRow("maker gives none") << true;
        QTest::newRow("no maker") << false;
    }

    void previewWithoutAConnection() {
        QFETCH(bool, maker);
        WizardServices services;
        services.measures = &m_measures;
        services.hasADO = true;
        if (maker)
            services.makeConnection = [] {
                return std::shared_ptr<ado::Connection>();
            };
        m_window = std::make_unique<frmMain>(services);
        QVERIFY(m_window->Form_Load());
        m_window->show();
        toPageOne();
        MessageBoxSpy boxes;
        fill(connection(), QStringLiteral("SELECT name, mail FROM r"));
        m_window->btnNext->click();
        QCOMPARE(boxes.texts(), QStringList{"There was an error connecting to the datasource!"});
        QCOMPARE(m_window->intCurrentPage(), WizardPage(1));
        QVERIFY(!frmExeTask::isLoaded());
    }

    void missingBuilderChangesNothing() {
        ComponentOverride missing = ComponentOverride::missing(QStringLiteral("DataLinks"));
        MessageBoxSpy boxes;
        control<QLineEdit>(*m_window, "txtDSConnectionString")->setText(QStringLiteral("kept"));
        control<QPushButton>(*m_window, "btnDSConnectionstringBuild")->click();
        QCOMPARE(control<QLineEdit>(*m_window, "txtDSConnectionString")->text(),
                 QStringLiteral("kept"));
        QVERIFY(boxes.shown().isEmpty());
    }
};

QTEST_MAIN(tst_DatabaseSourceWizard)
#include "tst_DatabaseSourceWizard.moc"
