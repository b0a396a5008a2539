#include "ComponentOverride.h"
#include "FakeOutlook.h"
#include "FakeWizardSteps.h"
#include "FixedMeasures.h"
#include "MessageBoxSpy.h"
#include "TestHome.h"
#include "WindowChecks.h"

#include "app/Startup.h"
#include "app/frmSysCheck.h"
#include "app/globals/modGlobals.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/odbc/OdbcComponents.h"
#include "wizard/frmMain.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

namespace {

// A component that is there and does nothing.
class PresentComponent : public Component {};

ComponentMaker present() {
    return [] {
        return std::make_shared<PresentComponent>();
    };
}

const QString kOutlookMissing =
    "Letterloom could not detect Outlook 2000 in this system. Letterloom will now exit.";
const QString kMailboxMissing =
    "Letterloom could not detect the location of your mailbox. Letterloom will now exit.";
const QString kFileSystemMissing = "Letterloom could not detect the Filesystem Object within your "
                                   "system. Letterloom will now exit.";
const QString kAdoMissing = "Letterloom could not detect ActiveX Data Objects within your system. "
                            "Importing from datasource will be unavailable.";
const QString kLinksMissing =
    "Letterloom could not detect the Datalinks Object within your system. "
    "Browsing for such will be unavailable.";

} // namespace

class tst_frmSysCheck : public QObject {
    Q_OBJECT

private:
    struct Outcome {
        QStringList messages;
        QStringList details;
        std::optional<int> exitCode;
        bool handedOver = false;
        bool mailboxAsked = false;
        bool timerStopped = false;
        bool windowUnloaded = false;
        QList<int> arrowRows; // arrow position (row label index) at each message
    };

    // Runs one scan with the components as registered by the caller.
    static Outcome scan(bool mailboxFound = true, bool mainLoads = true) {
        Outcome outcome;
        MessageBoxSpy boxes;
        frmSysCheck::Steps steps;
        QPointer<frmSysCheck> window;
        steps.locateMailbox = [&](QWidget*) {
            outcome.mailboxAsked = true;
            if (mailboxFound)
                gMailboxPath = QStringLiteral("/tmp/mailbox.pst");
            return mailboxFound;
        };
        steps.handOver = [&] {
            outcome.handedOver = true;
            return mainLoads;
        };
        steps.endProgram = [&](int code) {
            outcome.exitCode = code;
        };
        window = new frmSysCheck(steps);
        window->show();
        boxes.onShow([&](const MessageBoxSpy::Shown&) {
            for (int i = 0; i < 5; ++i)
                if (window->lblScan[i]->y() == window->lblScanArrow->y())
                    outcome.arrowRows.append(i);
        });
        window->tmrRunTest_Timer();
        outcome.timerStopped = !window || !window->tmrRunTest->isActive();
        outcome.messages = boxes.texts();
        for (const MessageBoxSpy::Shown& shown : boxes.shown())
            outcome.details.append(shown.details);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        outcome.windowUnloaded = window.isNull();
        delete window.data();
        return outcome;
    }

private slots:
    void init() {
        gOutlook.reset();
        gMailboxPath.clear();
        gHasADO = false;
        gHasDataLinks = false;
    }

    void cleanup() {
        gOutlook.reset();
        QCOMPARE(leakedTopLevelWindows(), QStringList());
    }

    void windowAsBuilt() {
        ComponentOverride outlook = ComponentOverride::missing("Outlook.Application");
        frmSysCheck window({});
        QCOMPARE(window.windowTitle(), QStringLiteral("System Scan"));
        QCOMPARE(window.tmrRunTest->interval(), 500);
        QVERIFY(window.tmrRunTest->isActive());
        QCOMPARE(window.findChild<QLabel*>("lblScan_4")->text(),
                 QStringLiteral("ActiveX Data Objects"));
        QCOMPARE(window.findChild<QLabel*>("lblScan_3")->text(),
                 QStringLiteral("OLE/ODBC Objects"));
        // Rows top to bottom: 0, 1, 2, 4, 3.
        QVERIFY(window.lblScan[4]->y() < window.lblScan[3]->y());
        QVERIFY(window.lblScan[2]->y() < window.lblScan[4]->y());
        QCOMPARE(window.lblScanArrow->y(), window.lblScan[0]->y());
    }

    void everythingPresentShowsNoMessage() {
        auto fake = std::make_shared<FakeOutlook>();
        ComponentOverride outlook("Outlook.Application", [fake] { return fake; });
        ComponentOverride fso("Scripting.FileSystemObject", present());
        ComponentOverride ado("ADODB.Connection", present());
        ComponentOverride links("DataLinks", present());
        const Outcome outcome = scan();
        QVERIFY(outcome.messages.isEmpty());
        QVERIFY(outcome.handedOver);
        QVERIFY(outcome.timerStopped);
        QVERIFY(outcome.windowUnloaded);
        QVERIFY(!outcome.exitCode);
        QCOMPARE(gOutlook.get(), fake.get());
        QCOMPARE(fake->inboxDisplays, 1);
        QVERIFY(gHasADO);
        QVERIFY(gHasDataLinks);
    }

    void fatalOutlookChecks_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("inboxShows");
        QTest::addColumn<bool>("installed");
        QTest::newRow("missing") << "9.0" << true << false;
        QTest::newRow("later release 10.x") << "10.0.2627" << true << true;
        QTest::newRow("release 9 without the point") << "90" << true << true;
        QTest::newRow("inbox cannot be shown") << "9.0.0.3821" << false << true;
    }

    void fatalOutlookChecks() {
        QFETCH(QString, version);
        QFETCH(bool, inboxShows);
        QFETCH(bool, installed);
        auto fake = std::make_shared<FakeOutlook>(version, inboxShows);
        ComponentOverride outlook("Outlook.Application",
                                  installed ? ComponentMaker([fake] { return fake; })
                                            : ComponentMaker());
        ComponentOverride fso("Scripting.FileSystemObject", present());
        const Outcome outcome = scan();
        QCOMPARE(outcome.messages, QStringList{kOutlookMissing});
        QCOMPARE(outcome.exitCode, std::optional<int>(1));
        QVERIFY(!outcome.mailboxAsked);
        QVERIFY(!outcome.handedOver);
        QVERIFY(outcome.timerStopped);
        QVERIFY(!outcome.windowUnloaded); // a fatal check ends the program with the scan shown
        QVERIFY(!gOutlook);
    }

    // The real mail component, refused for a reason of its own: the box
    // keeps its message and gives the reason as its details, and both go to
    // standard error. The refused file stays as it was.
    void refusedMailComponentTellsWhy_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("registry file that does not parse")
            << "registry/HKEY_CURRENT_USER.reg" << QByteArray("\x01\x02garbage\xff")
            << "HKEY_CURRENT_USER.reg does not parse";
        QTest::newRow("mailbox that is no mailbox")
            << "data/letterloom/mailbox.pst" << QByteArray("Dear diary,\n").repeated(400)
            << "mailbox.pst is not a mailbox";
    }

    void refusedMailComponentTellsWhy() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        TestHome home;
        QVERIFY(QDir().mkpath(QFileInfo(home.file(file)).absolutePath()));
        {
            QFile out(home.file(file));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        MailComponentOptions options;
        options.deliver = false;
        RegisterMailComponent(options);
        const auto unregister = qScopeGuard([] {
            RegisterComponent(QStringLiteral("Outlook.Application"), {});
        });
        ComponentOverride fso("Scripting.FileSystemObject", present());
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QRegularExpression::escape(kOutlookMissing) +
                                                "\n.*" + QRegularExpression::escape(reason)));
        if (file.startsWith("registry"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not parse"));
        const Outcome outcome = scan();
        QCOMPARE(outcome.messages, QStringList{kOutlookMissing});
        QCOMPARE(outcome.details.size(), 1);
        QVERIFY2(outcome.details.first().contains(reason), qPrintable(outcome.details.first()));
        QCOMPARE(outcome.exitCode, std::optional<int>(1));
        QFile in(home.file(file));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), content);
    }

    void fatalMailboxAndFileSystem() {
        auto fake = std::make_shared<FakeOutlook>();
        ComponentOverride outlook("Outlook.Application", [fake] { return fake; });
        {
            ComponentOverride fso("Scripting.FileSystemObject", present());
            const Outcome outcome = scan(false);
            QCOMPARE(outcome.messages, QStringList{kMailboxMissing});
            QCOMPARE(outcome.arrowRows, QList<int>{1});
            QCOMPARE(outcome.exitCode, std::optional<int>(1));
            QVERIFY(!outcome.handedOver);
        }
        {
            ComponentOverride fso = ComponentOverride::missing("Scripting.FileSystemObject");
            const Outcome outcome = scan();
            QCOMPARE(outcome.messages, QStringList{kFileSystemMissing});
            QCOMPARE(outcome.arrowRows, QList<int>{2});
            QCOMPARE(outcome.exitCode, std::optional<int>(1));
            QVERIFY(!outcome.handedOver);
        }
    }

    void optionalComponents_data() {
        QTest::addColumn<bool>("ado");
        QTest::addColumn<bool>("links");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QList<int>>("arrowRows");
        QTest::newRow("no data access: one message, no Data Links check")
            << false << true << QStringList{kAdoMissing} << QList<int>{4};
        QTest::newRow("no data access, no Data Links")
            << false << false << QStringList{kAdoMissing} << QList<int>{4};
        QTest::newRow("no Data Links")
            << true << false << QStringList{kLinksMissing} << QList<int>{3};
    }

    void optionalComponents() {
        QFETCH(bool, ado);
        QFETCH(bool, links);
        QFETCH(QStringList, messages);
        QFETCH(QList<int>, arrowRows);
        auto fake = std::make_shared<FakeOutlook>();
        ComponentOverride outlook("Outlook.Application", [fake] { return fake; });
        ComponentOverride fso("Scripting.FileSystemObject", present());
        ComponentOverride adoComponent("ADODB.Connection", ado ? present() : ComponentMaker());
        ComponentOverride linksComponent("DataLinks", links ? present() : ComponentMaker());
        const Outcome outcome = scan();
        QCOMPARE(outcome.messages, messages);
        QCOMPARE(outcome.arrowRows, arrowRows);
        QVERIFY(outcome.handedOver);
        QVERIFY(!outcome.exitCode);
        QCOMPARE(gHasADO, ado);
        QCOMPARE(gHasDataLinks, ado && links);

        // The wizard gets what the scan found, and the help file beside the program.
        FixedMeasures measures;
        const WizardServices services = ServicesFromScan(measures);
        QCOMPARE(services.outlook, gOutlook);
        QCOMPARE(services.measures, &measures);
        QCOMPARE(services.hasADO, ado);
        QCOMPARE(services.hasDataLinks, ado && links);
        QVERIFY(gHelpFile.endsWith(QStringLiteral("/Letterloom.chm")));
        QCOMPARE(services.helpFile, gHelpFile);
    }

    // The wizard's makers create the data-access components by their
    // registered names when called, a new one each time.
    void servicesMakeComponentsByName() {
        // Each override puts back the name's absence when the test ends.
        ComponentOverride connection = ComponentOverride::missing("ADODB.Connection");
        ComponentOverride links = ComponentOverride::missing("DataLinks");
        FixedMeasures measures;
        const WizardServices services = ServicesFromScan(measures);
        QVERIFY(!services.makeConnection());
        QVERIFY(!services.makeDataLinks());

        RegisterOdbcComponents();
        const std::shared_ptr<ado::Connection> first = services.makeConnection();
        QVERIFY(first);
        QVERIFY(services.makeConnection() != first);
        const std::shared_ptr<ado::DataLinks> builder = services.makeDataLinks();
        QVERIFY(builder);
        QVERIFY(services.makeDataLinks() != builder);
    }

    void aMainWindowThatEndsTheProgramEndsIt() {
        auto fake = std::make_shared<FakeOutlook>();
        ComponentOverride outlook("Outlook.Application", [fake] { return fake; });
        ComponentOverride fso("Scripting.FileSystemObject", present());
        const Outcome outcome = scan(true, false);
        QVERIFY(outcome.handedOver);
        QCOMPARE(outcome.exitCode, std::optional<int>(1));
    }

    void yesEndsTheProgramWhileOtherWindowsAreOpen() {
        MessageBoxSpy boxes;
        FixedMeasures measures;
        WizardServices services;
        services.measures = &measures;
        frmMain wizard(services, std::make_unique<FakeWizardSteps>());
        QVERIFY(wizard.Form_Load());
        wizard.show();
        QWidget help; // stands for an open help window
        help.show();
        EndProgramOnExit(wizard);
        boxes.answerNext(true);
        QTimer::singleShot(0, &wizard, [&] { wizard.btnCancel->click(); });
        // Without the exit the loop would run on until the other window closes.
        QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Are you sure that you wish to exit?")});
        QVERIFY(!wizard.isVisible());
    }

    void theTimerStartsTheScan() {
        ComponentOverride outlook = ComponentOverride::missing("Outlook.Application");
        MessageBoxSpy boxes;
        std::optional<int> code;
        frmSysCheck window({{}, {}, [&](int c) {
                                code = c;
                            }});
        QTRY_VERIFY_WITH_TIMEOUT(code.has_value(), 5000);
        QCOMPARE(boxes.texts(), QStringList{kOutlookMissing});
    }
};

QTEST_MAIN(tst_frmSysCheck)
#include "tst_frmSysCheck.moc"
