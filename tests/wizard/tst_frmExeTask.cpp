#include "WindowChecks.h"

#include "wizard/frmExeTask.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

class tst_frmExeTask : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        frmExeTask::unload();
        frmExeTask::setOwner(nullptr);
        QCOMPARE(leakedTopLevelWindows(), QStringList());
    }

    void settingTheTextLoadsAHiddenWindow() {
        QVERIFY(!frmExeTask::isLoaded());
        frmExeTask::get().setCaption(QStringLiteral("Opening file (should be just a sec)..."));
        QVERIFY(frmExeTask::isLoaded());
        QVERIFY(!frmExeTask::get().isVisible());
        QVERIFY(!frmExeTask::get().blnEscPressed);
        QCOMPARE(frmExeTask::get().findChild<QLabel*>("lblCaption")->text(),
                 QStringLiteral("Opening file (should be just a sec)..."));
    }

    void shownModelessOverItsOwner() {
        QWidget owner;
        owner.show();
        frmExeTask::setOwner(&owner);
        {
            BusyScope busy(QStringLiteral("Communicating with Microsoft Outlook..."));
            frmExeTask& window = frmExeTask::get();
            QVERIFY(window.isVisible());
            QVERIFY(!window.isModal());
            QCOMPARE(window.parentWidget(), &owner);
            QVERIFY(window.isWindow());
            busy.setCaption(QStringLiteral("Sending Mails..."));
            QCOMPARE(window.caption(), QStringLiteral("Sending Mails..."));
        }
        QVERIFY(!frmExeTask::isLoaded());
    }

    void escSetsTheFlagAndOtherKeysDoNot_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("pressed");
        QTest::newRow("ESC") << QList<int>{Qt::Key_Escape} << true;
        QTest::newRow("ESC three times")
            << QList<int>{Qt::Key_Escape, Qt::Key_Escape, Qt::Key_Escape} << true;
        QTest::newRow("other keys")
            << QList<int>{Qt::Key_A, Qt::Key_Return, Qt::Key_Space} << false;
        QTest::newRow("ESC among others")
            << QList<int>{Qt::Key_A, Qt::Key_Escape, Qt::Key_B} << true;
    }

    void escSetsTheFlagAndOtherKeysDoNot() {
        QFETCH(QList<int>, keys);
        QFETCH(bool, pressed);
        BusyScope busy(QStringLiteral("Sending Mails..."));
        QSignalSpy escapes(&frmExeTask::get(), &frmExeTask::escapePressed);
        for (int key : keys)
            QTest::keyClick(&frmExeTask::get(), Qt::Key(key));
        QCOMPARE(frmExeTask::get().blnEscPressed, pressed);
        QCOMPARE(escapes.size(), int(keys.count(Qt::Key_Escape)));
        QVERIFY(frmExeTask::get().isVisible()); // ESC neither closes nor interrupts
    }

    void aNewLoadHasAFreshFlag() {
        {
            BusyScope busy(QStringLiteral("Sending Mails..."));
            QTest::keyClick(&frmExeTask::get(), Qt::Key_Escape);
            QVERIFY(frmExeTask::get().blnEscPressed);
        }
        BusyScope next(QStringLiteral("Communicating with Microsoft Outlook..."));
        QVERIFY(!frmExeTask::get().blnEscPressed);
    }

    void theWindowClosesOnAFailure() {
        QWidget owner;
        owner.show();
        frmExeTask::setOwner(&owner);
        auto failingStep = [] {
            BusyScope busy(QStringLiteral("Reading file (may take a couple of sec)..."));
            throw std::runtime_error("read failed");
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, failingStep());
        QVERIFY(!frmExeTask::isLoaded());
    }

    void progressShowsBelowTheText() {
        BusyScope busy(QStringLiteral("Sending Mails..."));
        frmExeTask& window = frmExeTask::get();
        auto* bar = window.findChild<QProgressBar*>("prgProgress");
        auto* timeLeft = window.findChild<QLabel*>("lblTimeLeft");
        QVERIFY(bar->isHidden() && timeLeft->isHidden());

        window.setProgress(0.25, QStringLiteral("About 4 minutes left"));
        QVERIFY(bar->isVisible() && timeLeft->isVisible());
        QCOMPARE(double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum()), 0.25);
        QCOMPARE(timeLeft->text(), QStringLiteral("About 4 minutes left"));
        QCOMPARE(window.caption(), QStringLiteral("Sending Mails..."));

        // No estimate yet: the bar alone.
        window.setProgress(0.5, QString());
        QVERIFY(bar->isVisible() && timeLeft->isHidden());
    }

    void theOwnerTakesTheWindowAlong() {
        auto owner = std::make_unique<QWidget>();
        frmExeTask::setOwner(owner.get());
        frmExeTask::get().setCaption(QStringLiteral("..."));
        owner.reset();
        QVERIFY(!frmExeTask::isLoaded());
    }
};

QTEST_MAIN(tst_frmExeTask)
#include "tst_frmExeTask.moc"
