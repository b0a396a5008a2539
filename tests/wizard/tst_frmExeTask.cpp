#include "WindowChecks.h"

#include "wizard/frmExeTask.h"

#include <QLabel>
#include <QTest>

class tst_frmExeTask : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        frmExeTask::Unload();
        frmExeTask::SetOwner(nullptr);
        QCOMPARE(leakedTopLevelWindows(), QStringList());
    }

    void settingTheTextLoadsAHiddenWindow() {
        QVERIFY(!frmExeTask::IsLoaded());
        frmExeTask::Get().SetCaption(QStringLiteral("Opening file (should be just a sec)..."));
        QVERIFY(frmExeTask::IsLoaded());
        QVERIFY(!frmExeTask::Get().isVisible());
        QVERIFY(!frmExeTask::Get().blnEscPressed);
        QCOMPARE(frmExeTask::Get().findChild<QLabel*>("lblCaption")->text(),
                 QStringLiteral("Opening file (should be just a sec)..."));
    }

    void shownModelessOverItsOwner() {
        QWidget owner;
        owner.show();
        frmExeTask::SetOwner(&owner);
        {
            BusyScope busy(QStringLiteral("Communicating with Microsoft Outlook..."));
            frmExeTask& window = frmExeTask::Get();
            QVERIFY(window.isVisible());
            QVERIFY(!window.isModal());
            QCOMPARE(window.parentWidget(), &owner);
            QVERIFY(window.isWindow());
            busy.SetCaption(QStringLiteral("Sending Mails..."));
            QCOMPARE(window.Caption(), QStringLiteral("Sending Mails..."));
        }
        QVERIFY(!frmExeTask::IsLoaded());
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
        for (int key : keys)
            QTest::keyClick(&frmExeTask::Get(), Qt::Key(key));
        QCOMPARE(frmExeTask::Get().blnEscPressed, pressed);
        QVERIFY(frmExeTask::Get().isVisible()); // ESC neither closes nor interrupts
    }

    void aNewLoadHasAFreshFlag() {
        {
            BusyScope busy(QStringLiteral("Sending Mails..."));
            QTest::keyClick(&frmExeTask::Get(), Qt::Key_Escape);
            QVERIFY(frmExeTask::Get().blnEscPressed);
        }
        BusyScope next(QStringLiteral("Communicating with Microsoft Outlook..."));
        QVERIFY(!frmExeTask::Get().blnEscPressed);
    }

    void theWindowClosesOnAFailure() {
        QWidget owner;
        owner.show();
        frmExeTask::SetOwner(&owner);
        auto failingStep = [] {
            BusyScope busy(QStringLiteral("Reading file (may take a couple of sec)..."));
            throw std::runtime_error("read failed");
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, failingStep());
        QVERIFY(!frmExeTask::IsLoaded());
    }

    void theOwnerTakesTheWindowAlong() {
        auto owner = std::make_unique<QWidget>();
        frmExeTask::SetOwner(owner.get());
        frmExeTask::Get().SetCaption(QStringLiteral("..."));
        owner.reset();
        QVERIFY(!frmExeTask::IsLoaded());
    }
};

QTEST_MAIN(tst_frmExeTask)
#include "tst_frmExeTask.moc"
