#include "Controls.h"
#include "FakeWizardSteps.h"
#include "FixedMeasures.h"
#include "MessageBoxSpy.h"
#include "WindowChecks.h"

#include "wizard/PreviewList.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

class tst_frmMain : public QObject {
    Q_OBJECT

private:
    // What the start-up scan found, as each test sets it.
    static inline bool s_hasADO = false;
    static inline bool s_hasDataLinks = false;

    static WizardServices services(const MailboxMeasures& measures) {
        WizardServices s;
        s.measures = &measures;
        s.helpFile = QStringLiteral("/opt/letterloom/Letterloom.chm");
        s.hasADO = s_hasADO;
        s.hasDataLinks = s_hasDataLinks;
        return s;
    }

    // A loaded wizard on fake steps; the steps stay reachable.
    struct Wizard {
        FixedMeasures measures;
        FakeWizardSteps* work = nullptr;
        std::unique_ptr<frmMain> window;
    };

    static std::unique_ptr<Wizard> loaded() {
        auto w = std::make_unique<Wizard>();
        auto work = std::make_unique<FakeWizardSteps>();
        w->work = work.get();
        w->window = std::make_unique<frmMain>(services(w->measures), std::move(work));
        if (!w->window->Form_Load())
            return nullptr;
        w->window->show();
        return w;
    }

    static void fillTextFileSource(frmMain& window) {
        control<QLineEdit>(window, "txtDSFilename")->setText(QStringLiteral("/tmp/receivers.csv"));
        control<QLineEdit>(window, "txtDSFileColSeparators")->setText(QStringLiteral(";"));
    }

    static void walkTo(frmMain& window, WizardPage page) {
        fillTextFileSource(window);
        while (window.intCurrentPage() < page)
            window.btnNext->click();
        QCOMPARE(window.intCurrentPage(), page);
    }

    static QString nextCaption(const frmMain& w) { return w.btnNext->text(); }

private slots:
    void init() {
        s_hasADO = false;
        s_hasDataLinks = false;
    }

    void cleanup() {
        frmExeTask::unload();
        QCOMPARE(leakedTopLevelWindows(), QStringList());
    }

    void startsOnPageZeroWithVersionedCaption() {
        MessageBoxSpy boxes;
        auto w = loaded();
        QVERIFY(w);
        QCOMPARE(w->window->intCurrentPage(), WizardPage(0));
        QCOMPARE(w->window->picWiz->currentWidget()->objectName(), QStringLiteral("picWiz_0"));
        QVERIFY(!w->window->btnBack->isEnabled());
        QCOMPARE(nextCaption(*w->window), QStringLiteral("&Next >"));
        QCOMPARE(w->window->btnCancel->text(), QStringLiteral("Cancel"));
        QVERIFY(w->window->windowTitle().startsWith(QStringLiteral("Tallowmere Letterloom v1.0.")));
        QVERIFY(boxes.shown().isEmpty());
    }

    void everyControlIsThereByName() {
        MessageBoxSpy boxes;
        auto w = loaded();
        const QStringList names = {"picWiz",
                                   "picWiz_0",
                                   "picWiz_1",
                                   "picWiz_2",
                                   "picWiz_3",
                                   "picWiz_4",
                                   "picWiz_5",
                                   "btnHelp",
                                   "btnBack",
                                   "btnNext",
                                   "btnCancel",
                                   "btnOutlookConfigure",
                                   "optDSFile",
                                   "txtDSFilename",
                                   "btnDSFilenameBrowse",
                                   "txtDSFileRowSeparators",
                                   "btnDSRowStandard",
                                   "btnDSRowAdvanced",
                                   "txtDSFileColSeparators",
                                   "btnDSColTab",
                                   "btnDSColcr",
                                   "btnDSCollf",
                                   "txtDSFirstrowISColumn",
                                   "optDSODBC",
                                   "txtDSConnectionString",
                                   "btnDSConnectionstringBuild",
                                   "txtDSSQL",
                                   "lstRDData",
                                   "lstSDDrafts",
                                   "btnSDEdit",
                                   "cmdSDNew",
                                   "btnTSShow",
                                   "lblSSNote"};
        for (const QString& name : names)
            QVERIFY2(w->window->findChild<QWidget*>(name) || w->window->objectName() == name,
                     qPrintable(name));
        QCOMPARE(w->window->picWiz->count(), 6);
        QCOMPARE(w->window->findChild<QLineEdit*>("txtDSFileRowSeparators")->text(),
                 QStringLiteral("[cr][lf]"));
        QCOMPARE(w->window->findChild<QPushButton*>("btnSDEdit")->text(),
                 QStringLiteral("&Edit Draft"));
        QCOMPARE(w->window->findChild<QPushButton*>("cmdSDNew")->text(),
                 QStringLiteral("&Create New"));
        QCOMPARE(w->window->findChild<QPushButton*>("btnTSShow")->text(),
                 QStringLiteral("&Show item"));
    }

    void buttonsFollowThePages() {
        MessageBoxSpy boxes;
        auto w = loaded();
        frmMain& win = *w->window;
        fillTextFileSource(win);
        for (int page = 1; page <= 5; ++page) {
            win.btnNext->click();
            QCOMPARE(win.intCurrentPage(), WizardPage(page));
            QCOMPARE(win.picWiz->currentIndex(), page);
            QVERIFY(win.btnBack->isEnabled());
            QCOMPARE(nextCaption(win),
                     page == 5 ? QStringLiteral("Finish") : QStringLiteral("&Next >"));
        }
        win.btnBack->click();
        QCOMPARE(win.intCurrentPage(), WizardPage(4));
        QCOMPARE(nextCaption(win), QStringLiteral("&Next >"));
        for (int page = 3; page >= 0; --page) {
            win.btnBack->click();
            QCOMPARE(win.intCurrentPage(), WizardPage(page));
        }
        QVERIFY(!win.btnBack->isEnabled());
        win.btnBack->click();
        QCOMPARE(win.intCurrentPage(), WizardPage(0));
        QVERIFY(boxes.shown().isEmpty());
    }

    void pageOneFieldCheck_data() {
        QTest::addColumn<bool>("database");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("passes");
        QTest::newRow("file: no name") << false << ""
                                       << "[cr][lf]"
                                       << ";"
                                       << ""
                                       << "" << false;
        QTest::newRow("file: no row separator") << false << "a.csv"
                                                << ""
                                                << ";"
                                                << ""
                                                << "" << false;
        QTest::newRow("file: no column separator") << false << "a.csv"
                                                   << "[cr][lf]"
                                                   << ""
                                                   << ""
                                                   << "" << false;
        QTest::newRow("file: all filled") << false << "a.csv"
                                          << "[cr][lf]"
                                          << ";"
                                          << ""
                                          << "" << true;
        QTest::newRow("file: space separator") << false << "a.csv"
                                               << "[cr][lf]"
                                               << " "
                                               << ""
                                               << "" << true;
        QTest::newRow("file: database fields ignored") << false << "a.csv"
                                                       << "|"
                                                       << ","
                                                       << "x"
                                                       << "" << true;
        QTest::newRow("db: no connection") << true << ""
                                           << ""
                                           << ""
                                           << ""
                                           << "SELECT 1" << false;
        QTest::newRow("db: no statement") << true << ""
                                          << ""
                                          << ""
                                          << "DSN=x"
                                          << "" << false;
        QTest::newRow("db: both filled") << true << ""
                                         << ""
                                         << ""
                                         << "DSN=x"
                                         << "SELECT 1" << true;
    }

    void pageOneFieldCheck() {
        QFETCH(bool, database);
        QFETCH(QString, file);
        QFETCH(QString, rows);
        QFETCH(QString, columns);
        QFETCH(QString, connection);
        QFETCH(QString, sql);
        QFETCH(bool, passes);
        s_hasADO = database;
        MessageBoxSpy boxes;
        auto w = loaded();
        frmMain& win = *w->window;
        control<QLineEdit>(win, "txtDSFilename")->setText(file);
        control<QLineEdit>(win, "txtDSFileRowSeparators")->setText(rows);
        control<QLineEdit>(win, "txtDSFileColSeparators")->setText(columns);
        control<QLineEdit>(win, "txtDSConnectionString")->setText(connection);
        control<QPlainTextEdit>(win, "txtDSSQL")->setPlainText(sql);
        win.btnNext->click();
        win.btnNext->click();
        if (passes) {
            QCOMPARE(win.intCurrentPage(), WizardPage(2));
            QCOMPARE(w->work->calls, QStringList{"LoadPreview"});
            QVERIFY(boxes.shown().isEmpty());
        } else {
            QCOMPARE(win.intCurrentPage(), WizardPage(1));
            QCOMPARE(win.picWiz->currentIndex(), 1);
            QCOMPARE(boxes.texts(),
                     QStringList{"Please fill in all parameters before you press Next"});
            QCOMPARE(boxes.shown().first().icon, MessageBox::Icon::Critical);
            QVERIFY(w->work->calls.isEmpty());
        }
    }

    void separatorsReachThePreviewExpanded() {
        MessageBoxSpy boxes;
        auto w = loaded();
        fillTextFileSource(*w->window);
        control<QLineEdit>(*w->window, "txtDSFileColSeparators")->setText(QStringLiteral(";[TAB]"));
        w->window->btnNext->click();
        w->window->btnNext->click();
        QCOMPARE(w->window->intCurrentPage(), WizardPage(2));
        QCOMPARE(w->work->lastSource.rowSeparator, QStringLiteral("\r\n"));
        QCOMPARE(w->work->lastSource.columnSeparator, QStringLiteral(";\t"));
        // The boxes keep their notation.
        QCOMPARE(control<QLineEdit>(*w->window, "txtDSFileRowSeparators")->text(),
                 QStringLiteral("[cr][lf]"));
    }

    void failedWorkLeavesTheWizardWhereItWas_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("failing");
        QTest::newRow("preview") << 1 << "preview";
        QTest::newRow("e-mail column") << 2 << "email";
        QTest::newRow("draft list") << 2 << "drafts";
        QTest::newRow("draft selection") << 3 << "selected";
    }

    void failedWorkLeavesTheWizardWhereItWas() {
        QFETCH(int, from);
        QFETCH(QString, failing);
        MessageBoxSpy boxes;
        auto w = loaded();
        walkTo(*w->window, WizardPage(from));
        FakeWizardSteps& work = *w->work;
        work.previewPasses = failing != "preview";
        work.emailPasses = failing != "email";
        work.draftListPasses = failing != "drafts";
        work.draftSelectedPasses = failing != "selected";
        const bool backEnabled = w->window->btnBack->isEnabled();
        w->window->btnNext->click();
        QCOMPARE(w->window->intCurrentPage(), WizardPage(from));
        QCOMPARE(w->window->picWiz->currentIndex(), from);
        QCOMPARE(w->window->btnBack->isEnabled(), backEnabled);
        QCOMPARE(nextCaption(*w->window), QStringLiteral("&Next >"));
    }

    void goingForwardAgainRepeatsTheWork() {
        MessageBoxSpy boxes;
        auto w = loaded();
        walkTo(*w->window, WizardPage::Draft);
        QCOMPARE(w->work->calls,
                 (QStringList{"LoadPreview", "EmailColumnMarked", "LoadDraftList"}));
        w->work->calls.clear();
        w->window->btnBack->click();
        w->window->btnBack->click();
        QVERIFY(w->work->calls.isEmpty()); // going back checks nothing
        w->window->btnNext->click();
        w->window->btnNext->click();
        QCOMPARE(w->work->calls,
                 (QStringList{"LoadPreview", "EmailColumnMarked", "LoadDraftList"}));
    }

    void finishRunsTheSendoutAndStaysOnPageFive() {
        MessageBoxSpy boxes;
        auto w = loaded();
        walkTo(*w->window, WizardPage::Sendout);
        w->work->sendout = [&win = *w->window] {
            // What a completed sendout does to the buttons.
            win.btnNext->setEnabled(false);
            win.btnCancel->setText(QStringLiteral("Exit"));
        };
        w->work->calls.clear();
        w->window->btnNext->click();
        QCOMPARE(w->work->calls, QStringList{"RunSendout"});
        QCOMPARE(w->window->intCurrentPage(), WizardPage(5));
        QCOMPARE(w->window->picWiz->currentIndex(), 5);
        QCOMPARE(nextCaption(*w->window), QStringLiteral("Finish"));

        // Back re-enables Next and restores Cancel; page 5 gets a fresh note.
        w->window->btnBack->click();
        QVERIFY(w->window->btnNext->isEnabled());
        QCOMPARE(w->window->btnCancel->text(), QStringLiteral("Cancel"));
        w->work->calls.clear();
        w->window->btnNext->click();
        QCOMPARE(w->work->calls, QStringList{"FillMailboxNote"});
    }

    // Enter is Next, Escape is Cancel; a text box that takes Enter keeps it.
    void enterAndEscapeDriveTheWizard() {
        MessageBoxSpy boxes;
        auto w = loaded();
        frmMain& win = *w->window;
        fillTextFileSource(win);
        QTest::keyClick(&win, Qt::Key_Return);
        QCOMPARE(win.intCurrentPage(), WizardPage::Source);
        QLineEdit* fileName = control<QLineEdit>(win, "txtDSFilename");
        fileName->setFocus();
        QTest::keyClick(fileName, Qt::Key_Enter);
        QCOMPARE(win.intCurrentPage(), WizardPage::Describe);
        QTest::keyClick(&win, Qt::Key_Escape);
        QCOMPARE(boxes.texts(), QStringList{"Are you sure that you wish to exit?"});
        QVERIFY(win.isVisible()); // the spy answered No
    }

    void exitQuestion_data() {
        QTest::addColumn<bool>("viaCancel");
        QTest::addColumn<bool>("yes");
        QTest::newRow("Cancel, No") << true << false;
        QTest::newRow("Cancel, Yes") << true << true;
        QTest::newRow("close box, No") << false << false;
        QTest::newRow("close box, Yes") << false << true;
    }

    void exitQuestion() {
        QFETCH(bool, viaCancel);
        QFETCH(bool, yes);
        MessageBoxSpy boxes;
        auto w = loaded();
        walkTo(*w->window, WizardPage::Describe);
        boxes.answerNext(yes);
        QSignalSpy ended(w->window.get(), &frmMain::exitConfirmed);
        if (viaCancel)
            w->window->btnCancel->click();
        else
            w->window->close();
        QCOMPARE(boxes.texts(), QStringList{"Are you sure that you wish to exit?"});
        QCOMPARE(boxes.shown().first().icon, MessageBox::Icon::Question);
        QCOMPARE(w->window->isVisible(), !yes);
        QCOMPARE(ended.count(), yes ? 1 : 0);
        QCOMPARE(w->window->intCurrentPage(), WizardPage(2));
    }

    void fatalMeasuresEndTheProgram_data() {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("freeSpace");
        QTest::addColumn<QString>("message");
        QTest::newRow("no mailbox")
            << -1.0 << 1e9 << "Letterloom was unable to find your Microsoft Outlook mailbox.";
        QTest::newRow("no free space measure")
            << 1024.0 << -1.0
            << "Letterloom was unable to detect the free space of your mailbox drive.";
        QTest::newRow("both fail: the first message only")
            << -1.0 << -1.0 << "Letterloom was unable to find your Microsoft Outlook mailbox.";
    }

    void fatalMeasuresEndTheProgram() {
        QFETCH(double, size);
        QFETCH(double, freeSpace);
        QFETCH(QString, message);
        MessageBoxSpy boxes;
        FixedMeasures measures(size, freeSpace);
        frmMain window(services(measures), std::make_unique<FakeWizardSteps>());
        QVERIFY(!window.Form_Load());
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(boxes.shown().first().icon, MessageBox::Icon::Critical);
        QVERIFY(!window.isVisible());
    }

    void sourcePageFollowsTheScan_data() {
        QTest::addColumn<bool>("ado");
        QTest::addColumn<bool>("links");
        QTest::newRow("nothing") << false << false;
        QTest::newRow("data access only") << true << false;
        QTest::newRow("both") << true << true;
    }

    void sourcePageFollowsTheScan() {
        QFETCH(bool, ado);
        QFETCH(bool, links);
        s_hasADO = ado;
        s_hasDataLinks = links;
        MessageBoxSpy boxes;
        auto w = loaded();
        const frmMain& page = *w->window;
        auto* optDSODBC = control<QRadioButton>(page, "optDSODBC");
        auto* build = control<QPushButton>(page, "btnDSConnectionstringBuild");
        auto* fileName = control<QLineEdit>(page, "txtDSFilename");
        QCOMPARE(optDSODBC->isChecked(), ado);
        QCOMPARE(optDSODBC->isEnabled(), ado);
        QCOMPARE(fileName->isEnabled(), !ado);
        QCOMPARE(control<QLineEdit>(page, "txtDSConnectionString")->isEnabled(), ado);
        QCOMPARE(build->isEnabled(), ado && links);
        if (ado) {
            control<QRadioButton>(page, "optDSFile")->click();
            QVERIFY(!build->isEnabled());
            QVERIFY(fileName->isEnabled());
            optDSODBC->click();
            QCOMPARE(build->isEnabled(), links);
        }
    }

    // While a long step runs the busy window is up; nothing the user does to
    // the main window may start another step, change the page or close it.
    void busyStepHoldsOffNavigationAndClosing() {
        MessageBoxSpy boxes;
        auto w = loaded();
        frmMain& win = *w->window;
        walkTo(win, WizardPage::Sendout);
        bool checked = false;
        w->work->sendout = [&, &wizard = win] {
            BusyScope busy(QStringLiteral("Sending Mails..."));
            QVERIFY(wizard.isBusy());
            QTest::mouseClick(wizard.btnBack, Qt::LeftButton);
            QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
            QTest::mouseClick(wizard.btnCancel, Qt::LeftButton);
            QTest::keyClick(&wizard, Qt::Key_B, Qt::AltModifier);
            wizard.btnBack->click();
            wizard.btnNext->click();
            wizard.btnCancel->click();
            QVERIFY(!wizard.close());
            QCoreApplication::processEvents();
            QCOMPARE(wizard.intCurrentPage(), WizardPage(5));
            QVERIFY(wizard.isVisible());
            // The busy window still takes ESC.
            QTest::keyClick(&frmExeTask::get(), Qt::Key_Escape);
            QVERIFY(frmExeTask::get().blnEscPressed);
            checked = true;
        };
        win.btnNext->click();
        QVERIFY(checked);
        QCOMPARE(w->work->calls.count(QStringLiteral("RunSendout")), 1);
        QVERIFY(boxes.shown().isEmpty()); // no exit question was asked
        QVERIFY(!frmExeTask::isLoaded());
        QVERIFY(!win.isBusy());

        // Once the step ended, the window answers again.
        QTest::mouseClick(win.btnBack, Qt::LeftButton);
        QCOMPARE(win.intCurrentPage(), WizardPage(4));
    }

    // The wizard's own dialogs block only the wizard: a help window or the
    // mail window stays usable while one is open.
    void dialogsLeaveOtherWindowsUsable_data() {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("preparing the mail side") << "configure";
        QTest::newRow("row separators") << "separators";
        QTest::newRow("naming a column") << "rename";
    }

    void dialogsLeaveOtherWindowsUsable() {
        QFETCH(QString, dialog);
        MessageBoxSpy boxes;
        auto w = loaded();
        frmMain& win = *w->window;
        QWidget other; // stands for a help window or the mail window
        auto* button = new QPushButton(QStringLiteral("Close"), &other);
        int presses = 0;
        connect(button, &QPushButton::clicked, [&] { ++presses; });
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));

        bool checked = false;
        // Clicks go through the window system, where a blocked window drops them.
        const auto clickThroughWindow = [](QWidget* target) {
            QTest::mouseClick(target->window()->windowHandle(), Qt::LeftButton, {},
                              target->mapTo(target->window(), target->rect().center()));
        };
        const WizardPage page = dialog == "configure"    ? WizardPage::Welcome
                                : dialog == "separators" ? WizardPage::Source
                                                         : WizardPage::Describe;
        // Page 1's Next handles events while it waits for its look at the
        // file, so the walk comes before the timer that answers the dialog.
        if (dialog != "configure")
            walkTo(win, page);
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            const auto closeIt = qScopeGuard([&] {
                if (modal)
                    modal->close();
            });
            QVERIFY(modal);
            clickThroughWindow(button);
            QCOMPARE(presses, 1);
            // The wizard itself waits for the dialog.
            clickThroughWindow(win.btnNext);
            QCOMPARE(win.intCurrentPage(), page);
            checked = true;
        });
        if (dialog == "configure") {
            control<QPushButton>(win, "btnOutlookConfigure")->click();
        } else if (dialog == "separators") {
            control<QRadioButton>(win, "optDSFile")->click();
            control<QPushButton>(win, "btnDSRowAdvanced")->click();
        } else {
            QTreeWidget& list = *control<QTreeWidget>(win, "lstRDData");
            PreviewList::fill(list, {QStringLiteral("Name")}, {{QStringLiteral("Ann")}});
            emit list.header()->sectionClicked(0);
        }
        QVERIFY(checked);
    }

    void captionAndHelpPath_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("helpFile");
        QTest::newRow("ordinary folder") << "/opt/letterloom/bin"
                                         << "/opt/letterloom/bin/Letterloom.chm";
        QTest::newRow("root folder") << "/"
                                     << "/Letterloom.chm";
        QTest::newRow("trailing separator") << "/usr/bin/"
                                            << "/usr/bin/Letterloom.chm";
    }

    void captionAndHelpPath() {
        QFETCH(QString, folder);
        QFETCH(QString, helpFile);
        QCOMPARE(HelpFilePath(folder), helpFile);
        QCOMPARE(CaptionWithVersion(QStringLiteral("Tallowmere Letterloom"), 1, 0, 20),
                 QStringLiteral("Tallowmere Letterloom v1.0.20"));
    }
};

QTEST_MAIN(tst_frmMain)
#include "tst_frmMain.moc"
