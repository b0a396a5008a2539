#include "Controls.h"
#include "FakeWizardSteps.h"
#include "FixedMeasures.h"
#include "MessageBoxSpy.h"
#include "WindowChecks.h"

#include "platform/help/ChmFile.h"
#include "platform/help/HelpWindow.h"
#include "platform/help/HtmlHelp.h"
#include "wizard/SourcePage.h"
#include "wizard/WelcomePage.h"
#include "wizard/frmConfigure.h"
#include "wizard/frmMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The help file built from the project's topics, the help windows, and the
// wizard's help calls.
class tst_Help : public QObject {
    Q_OBJECT

private:
    static HelpWindow* helpWindow(const QString& name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible())
                return qobject_cast<HelpWindow*>(w);
        return nullptr;
    }

    static const QString helpFile() { return QStringLiteral(LETTERLOOM_HELP_FILE); }

    // A wizard's services with the built help file.
    static WizardServices servicesWithHelp(const MailboxMeasures& measures) {
        WizardServices services;
        services.measures = &measures;
        services.helpFile = helpFile();
        return services;
    }

private slots:
    void cleanup() {
        CloseHelpWindows();
        QCOMPARE(leakedTopLevelWindows(), QStringList());
    }

    void parsesTopicTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("window");
        QTest::newRow("full")
            << "/opt/ll/Letterloom.chm::/Step 4 - Selecting or Creating a Draft.htm>wndMain"
            << "/opt/ll/Letterloom.chm"
            << "Step 4 - Selecting or Creating a Draft.htm"
            << "wndMain";
        QTest::newRow("no window") << "/a/b.chm::/x.htm"
                                   << "/a/b.chm"
                                   << "x.htm"
                                   << "";
        QTest::newRow("file only") << "/a/b.chm"
                                   << "/a/b.chm"
                                   << ""
                                   << "";
    }

    void parsesTopicTexts() {
        QFETCH(QString, text);
        QFETCH(QString, file);
        QFETCH(QString, topic);
        QFETCH(QString, window);
        const auto parsed = ParseHelpTopic(text);
        QVERIFY(parsed);
        QCOMPARE(parsed->file, file);
        QCOMPARE(parsed->topic, topic);
        QCOMPARE(parsed->window, window);
        QVERIFY(!ParseHelpTopic(QStringLiteral("::/x.htm>wndMain")));
    }

    void theHelpFileHoldsEveryTopic() {
        const auto chm = ChmFile::open(helpFile());
        QVERIFY(chm);
        for (int page = 0; page < kPageCount; ++page)
            QVERIFY2(chm->read(HelpTopicOfPage(WizardPage(page))),
                     qPrintable(HelpTopicOfPage(WizardPage(page))));
        QVERIFY(chm->read(QStringLiteral("Guide - Allow upgrade to large tables.htm")));
        QVERIFY(chm->read(QStringLiteral("Guide - Compacting your mailbox.htm")));
        QVERIFY(chm->read(QStringLiteral("Guide - Attachments and fallbacks.htm")));
        QVERIFY(chm->read(QStringLiteral("Guide - Conditional text.htm")));
        QVERIFY(!chm->read(QStringLiteral("No such topic.htm")));
        QVERIFY(!ChmFile::open(QStringLiteral("/nonexistent/Letterloom.chm")));
    }

    void topicsOpenInTheirNamedWindows() {
        HtmlHelp(nullptr,
                 helpFile() + "::/Step 2 - Selecting the Mail Receiver Source.htm>wndMain");
        HtmlHelp(nullptr, helpFile() + "::/Guide - Compacting your mailbox.htm>wndGuide");
        HelpWindow* main = helpWindow("wndMain");
        HelpWindow* guide = helpWindow("wndGuide");
        QVERIFY(main && guide && main != guide);
        QCOMPARE(main->CurrentTopic(),
                 QStringLiteral("Step 2 - Selecting the Mail Receiver Source.htm"));
        QVERIFY(main->browser()->toPlainText().contains("Separated text file"));
        QCOMPARE(guide->CurrentTopic(), QStringLiteral("Guide - Compacting your mailbox.htm"));
        // The same window is reused for the next topic.
        HtmlHelp(nullptr, helpFile() + "::/Step 6 - Starting the Sendout.htm>wndMain");
        QCOMPARE(helpWindow("wndMain"), main);
        QCOMPARE(main->CurrentTopic(), QStringLiteral("Step 6 - Starting the Sendout.htm"));
    }

    void missingFileOrTopicShowsItsOwnPage_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("missing topic") << helpFile() + "::/No such topic.htm>wndMain";
        QTest::newRow("missing file")
            << "/nonexistent/Letterloom.chm::/Step 1 - Configuring Zorevo.htm>wndMain";
        QTest::newRow("not a help file")
            << QStringLiteral(LETTERLOOM_HELP_FILE ".missing") + "::/x.htm>wndMain";
    }

    void missingFileOrTopicShowsItsOwnPage() {
        QFETCH(QString, text);
        HtmlHelp(nullptr, text);
        HelpWindow* window = helpWindow("wndMain");
        QVERIFY(window);
        QVERIFY(window->CurrentTopic().isEmpty());
        QVERIFY(window->browser()->toPlainText().contains("Topic not found"));
    }

    void helpFollowsTheWizardPage() {
        MessageBoxSpy boxes;
        FixedMeasures measures;
        frmMain wizard(servicesWithHelp(measures), std::make_unique<FakeWizardSteps>());
        QVERIFY(wizard.Form_Load());
        wizard.show();
        control<QLineEdit>(wizard, "txtDSFilename")->setText("a.csv");
        control<QLineEdit>(wizard, "txtDSFileColSeparators")->setText(";");
        for (int i = 0; i < 3; ++i)
            wizard.btnNext->click();
        wizard.btnHelp->click();
        HelpWindow* window = helpWindow("wndMain");
        QVERIFY(window);
        QCOMPARE(window->CurrentTopic(),
                 QStringLiteral("Step 4 - Selecting or Creating a Draft.htm"));
        QCOMPARE(wizard.intCurrentPage(), WizardPage(3));
    }

    void configureWindowOpensGuides() {
        MessageBoxSpy boxes;
        FixedMeasures measures;
        frmMain wizard(servicesWithHelp(measures), std::make_unique<FakeWizardSteps>());
        QVERIFY(wizard.Form_Load());
        wizard.show();
        QString caption;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<frmConfigure*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            caption = dialog->windowTitle();
            dialog->btnGuide1->click();
            QCOMPARE(helpWindow("wndGuide")->CurrentTopic(),
                     QStringLiteral("Guide - Allow upgrade to large tables.htm"));
            dialog->btnGuide2->click();
            QCOMPARE(helpWindow("wndGuide")->CurrentTopic(),
                     QStringLiteral("Guide - Compacting your mailbox.htm"));
            dialog->btnClose->click();
        });
        control<QPushButton>(wizard, "btnOutlookConfigure")->click();
        QCOMPARE(caption, QStringLiteral("Configure/Prepare Microsoft Outlook"));
        QCOMPARE(wizard.intCurrentPage(), WizardPage(0));
        QVERIFY(!wizard.btnBack->isEnabled());
        QVERIFY(boxes.shown().isEmpty());
    }
};

QTEST_MAIN(tst_Help)
#include "tst_Help.moc"
