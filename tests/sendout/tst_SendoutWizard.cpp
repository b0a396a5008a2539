#include "Controls.h"
#include "describe/ColumnRole.h"
#include "platform/mail/store/MailStore.h"
#include "sendout/SendoutRun.h"
#include "wizard/PreviewList.h"
#include "wizard/frmExeTask.h"

#include "MessageBoxSpy.h"
#include "ParsedMessage.h"
#include "SendoutWizard.h"
#include "WorkbookFixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

struct Receiver {
    QString first, last, code;
};

// A receiver list with a header row; every seventh address is invalid. The
// valid receivers are keyed by address.
QString writeReceivers(const TestHome& home, int rows, QMap<QString, Receiver>& valid,
                       int& invalid) {
    QByteArray bytes = "FirstName;LastName;EMail;Code\r\n";
    invalid = 0;
    for (int i = 0; i < rows; ++i) {
        const Receiver r{QStringLiteral("Fïrst%1").arg(i), QStringLiteral("Last%1").arg(i),
                         QStringLiteral("<b>C-%1</b>").arg(i)};
        QString address = QStringLiteral("reader%1@example.org").arg(i);
        if (i % 7 == 3) {
            address = QStringLiteral("reader%1 at example.org").arg(i);
            ++invalid;
        } else {
            valid.insert(address, r);
        }
        bytes += QStringList{r.first, r.last, address, r.code}.join(';').toUtf8() + "\r\n";
    }
    const QString path = home.file(QStringLiteral("receivers.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the receiver list");
    return path;
}

// The mails of a run stopped right away: the row in hand.
constexpr int kStoppedAfter = 1;

const QRegularExpression kFinal(QStringLiteral(
    "^Finished! Statistics:\r\n(\\d+) items sent, (\\d+) items skipped, \\d\\d:\\d\\d:\\d\\d "
    "elapsed time, [\\d,.]+\\.\\d\\d items/sec\\. $"));

// Finishes, and stops the run with ESC and Yes as soon as the busy window
// shows, before the run's first row, after doing the rest there. The run
// sends the row in hand and no further one. True when the window showed.
bool stopRightAway(SendoutWizard& app, MessageBoxSpy& boxes,
                   const std::function<void()>& alsoDo = {}) {
    bool poked = false;
    QTimer poke;
    poke.setInterval(0);
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (poked || !frmExeTask::isLoaded() || !frmExeTask::get().isVisible())
            return;
        poked = true;
        if (alsoDo)
            alsoDo();
        QTest::keyClick(&frmExeTask::get(), Qt::Key_Escape);
    });
    poke.start();
    boxes.answerNext(true); // stop: Yes
    app.finish();
    return poked;
}

} // namespace

class tst_SendoutWizard : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { frmExeTask::unload(); }
    void csvToSmtpServer();
    void startLaterWaitsInTheOutboxUntilItsTime();
    void workbookToSmtpServer_data();
    void workbookToSmtpServer();
    void escStopsAndSecondFinishStartsAgain();
    void continueQuestionAnswers_data();
    void continueQuestionAnswers();
    void escDuringALargeAttachmentStopsAfterThatRow();
    void lastPageCanIgnoreTheDoNotMailList_data();
    void lastPageCanIgnoreTheDoNotMailList();
};

void tst_SendoutWizard::csvToSmtpServer() {
    SendoutWizard app;
    QVERIFY2(app.ready(), qPrintable(app.why()));
    QMap<QString, Receiver> valid;
    int invalid = 0;
    const QString path = writeReceivers(app.home, 300, valid, invalid);
    QVERIFY(app.fillTextSource(path));
    QVERIFY(app.walkToStart(3));

    app.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(app.window.get()));
    MessageBoxSpy boxes;
    QString finalText;
    double barAtTheEnd = -1.0;
    boxes.onShow([&](const MessageBoxSpy::Shown&) {
        finalText = frmExeTask::get().caption();
        const auto* bar = frmExeTask::get().findChild<QProgressBar*>("prgProgress");
        if (bar->isVisible())
            barAtTheEnd = double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum());
    });
    app.finish();

    QCOMPARE(boxes.texts(), QStringList{SendoutRun::kSucceeded});
    QCOMPARE(boxes.shown().first().icon, MessageBox::Icon::Information);
    const auto match = kFinal.match(finalText);
    QVERIFY2(match.hasMatch(), qPrintable(finalText));
    QCOMPARE(match.captured(1).toInt(), valid.size());
    QCOMPARE(match.captured(2).toInt(), invalid);
    // The bar followed the file: its last step came with the 250th mail, at
    // the 292nd of the 300 rows.
    QVERIFY2(barAtTheEnd > 0.95 && barAtTheEnd < 1.0, qPrintable(QString::number(barAtTheEnd)));

    // The wizard shows the run is done and stays on page 5.
    QVERIFY(!frmExeTask::isLoaded());
    QCOMPARE(app.window->intCurrentPage(), WizardPage(5));
    QCOMPARE(app.window->btnCancel->text(), QStringLiteral("Exit"));
    QTRY_VERIFY(app.window->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), app.window->btnCancel);
    QVERIFY(!app.window->btnNext->isEnabled());
    QCOMPARE(control<QLabel>(*app.window, "lblSSNote")->text(),
             QStringLiteral("The sendout was successfully completed!"));

    // Every valid receiver gets exactly one mail, merged with its own row.
    QTRY_COMPARE_WITH_TIMEOUT(app.server.received().size(), valid.size(), 120000);
    QSet<QString> seen;
    for (const auto& message : app.server.received()) {
        QCOMPARE(message.to.size(), 1);
        const QString to = message.to.first();
        QVERIFY2(valid.contains(to), qPrintable(to));
        QVERIFY2(!seen.contains(to), qPrintable(to));
        seen.insert(to);
        const Receiver& r = valid[to];
        const ParsedMessage parsed = ParsedMessage::parse(message.content);
        QVERIFY(parsed.ok);
        QCOMPARE(parsed.subject, QStringLiteral("Offer for %1 %2").arg(r.first, r.last));
        QVERIFY2(
            parsed.htmlText.contains(QStringLiteral("<p>Dear %1 %2,</p><p>your code is %3.</p>")
                                         .arg(r.first, r.last, r.code)),
            qPrintable(parsed.htmlText));
    }
    QCOMPARE(app.count(outlook::olFolderDrafts), 1);

    // Back makes the wizard ready for another run.
    app.window->btnBack->click();
    QVERIFY(app.window->btnNext->isEnabled());
    QCOMPARE(app.window->btnCancel->text(), QStringLiteral("Cancel"));
}

// "Start sending at" a few seconds ahead, on the real clock: every row is
// queued and recorded at once, the mails wait in the Outbox and reach the
// server when the time comes.
void tst_SendoutWizard::startLaterWaitsInTheOutboxUntilItsTime() {
    SendoutWizard app;
    QVERIFY2(app.ready(), qPrintable(app.why()));
    QMap<QString, Receiver> valid;
    int invalid = 0;
    const QString path = writeReceivers(app.home, 20, valid, invalid);
    QVERIFY(app.fillTextSource(path));
    QVERIFY(app.walkToStart(3));

    auto* later = control<QCheckBox>(*app.window, "chkSOStartLater");
    auto* at = control<QDateTimeEdit>(*app.window, "dtpSOStartAt");
    QVERIFY(!at->isEnabled());
    QVERIFY(qAbs(at->dateTime().secsTo(QDateTime::currentDateTime())) < 60);
    later->setChecked(true);
    QVERIFY(at->isEnabled());
    const QDateTime startAt = QDateTime::currentDateTime().addSecs(4);
    at->setDateTime(startAt);
    MessageBoxSpy boxes;
    app.finish();

    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.texts().first().startsWith(SendoutRun::kSucceeded + " The mails wait in the "
                                                                       "Outbox until "),
             qPrintable(boxes.texts().first()));
    QCOMPARE(app.count(outlook::olFolderOutbox), valid.size());
    QTest::qWait(500);
    if (QDateTime::currentDateTime() < startAt.addMSecs(-200))
        QCOMPARE(app.server.received().size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(app.server.received().size(), valid.size(), 60000);
    QVERIFY(QDateTime::currentDateTime() >= startAt.addSecs(-1));
}

void tst_SendoutWizard::workbookToSmtpServer_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("xlsx") << "list.xlsx";
    QTest::newRow("ods") << "list.ods";
}

// The same road from a workbook: page 1 sees it for one, its sheet is read
// and every valid receiver gets its own mail.
void tst_SendoutWizard::workbookToSmtpServer() {
    QFETCH(QString, file);
    SendoutWizard app;
    QVERIFY2(app.ready(), qPrintable(app.why()));
    const QString failed = makeWorkbooks(app.home.file(QString()), 60);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString path = app.home.file(file);

    auto* sheets = control<QComboBox>(*app.window, "cboDSFileSheet");
    control<QLineEdit>(*app.window, "txtDSFilename")->setText(path);
    QTRY_COMPARE(sheets->count(), 1);
    QVERIFY(sheets->isEnabled());
    QCOMPARE(sheets->currentData().toString(), QStringLiteral("Empfänger"));
    QVERIFY(!control<QLineEdit>(*app.window, "txtDSFileColSeparators")->isEnabled());
    QVERIFY(control<QLabel>(*app.window, "lblDSFileNote")->isVisible());
    QVERIFY(app.fillWorkbookSource(path));
    QVERIFY(app.walkToStart(3));

    MessageBoxSpy boxes;
    app.finish();
    QCOMPARE(boxes.texts(), QStringList{SendoutRun::kSucceeded});
    QCOMPARE(app.window->intCurrentPage(), WizardPage(5));

    int valid = 0;
    for (int i = 0; i < 60; ++i)
        valid += i % 7 != 3;
    QTRY_COMPARE_WITH_TIMEOUT(app.server.received().size(), valid, 60000);
    QSet<QString> seen;
    for (const auto& message : app.server.received()) {
        const QString to = message.to.first();
        QVERIFY2(!seen.contains(to), qPrintable(to));
        seen.insert(to);
        const int i = QString(to).remove(QStringLiteral("reader")).section('@', 0, 0).toInt();
        const ParsedMessage parsed = ParsedMessage::parse(message.content);
        QCOMPARE(parsed.subject, QStringLiteral("Offer for Fïrst%1 Last%1").arg(i));
        QVERIFY2(parsed.htmlText.contains(QStringLiteral("your code is <b>C-%1</b>.").arg(i)),
                 qPrintable(parsed.htmlText));
    }
}

void tst_SendoutWizard::escStopsAndSecondFinishStartsAgain() {
    SendoutWizard app;
    QVERIFY2(app.ready(), qPrintable(app.why()));
    QMap<QString, Receiver> valid;
    int invalid = 0;
    const QString path = writeReceivers(app.home, 60, valid, invalid);
    QVERIFY(app.fillTextSource(path));
    QVERIFY(app.walkToStart(3));

    // As soon as the busy window shows, the user tries to leave, to go back,
    // to start again, and presses ESC in it.
    MessageBoxSpy boxes;
    const bool poked = stopRightAway(app, boxes, [&app] {
        app.window->close();
        app.window->btnBack->click();
        app.window->btnNext->click();
    });

    QVERIFY(poked);
    QCOMPARE(boxes.texts(), QStringList{SendoutRun::kStopQuestion});
    QVERIFY(app.window->isVisible());
    QCOMPARE(app.window->intCurrentPage(), WizardPage(5));
    QVERIFY(app.window->btnNext->isEnabled());
    QCOMPARE(app.window->btnCancel->text(), QStringLiteral("Cancel"));
    // Stopped after the first mail: the row in hand when ESC was answered
    // was sent. The delivery moves mails from the Outbox to Sent Items
    // meanwhile: one moved between the two counts is counted twice, never
    // missed, so a second look settles it.
    QTRY_COMPARE(app.count(outlook::olFolderOutbox) + app.count(outlook::olFolderSentMail),
                 kStoppedAfter);

    // Finish again asks whether to continue; No sends the whole list from
    // its first row.
    boxes.clear();
    boxes.answerNext(false);
    app.finish();
    QCOMPARE(boxes.texts(), QStringList({SendoutRun::kContinueQuestion, SendoutRun::kSucceeded}));
    QTRY_COMPARE_WITH_TIMEOUT(app.server.received().size(), kStoppedAfter + valid.size(), 60000);
    QMap<QString, int> arrivals;
    for (const auto& message : app.server.received())
        ++arrivals[message.to.first()];
    QStringList sentFirst;
    for (int i = 0; sentFirst.size() < kStoppedAfter; ++i)
        if (i % 7 != 3)
            sentFirst << QStringLiteral("reader%1@example.org").arg(i);
    for (auto it = valid.cbegin(); it != valid.cend(); ++it)
        QCOMPARE(arrivals.value(it.key()), sentFirst.contains(it.key()) ? 2 : 1);
}

void tst_SendoutWizard::lastPageCanIgnoreTheDoNotMailList_data() {
    QTest::addColumn<bool>("ignore");
    QTest::newRow("list kept") << false;
    QTest::newRow("list ignored") << true;
}

// An address on the sender's list is skipped and counted so, unless the
// last page says to ignore the list.
void tst_SendoutWizard::lastPageCanIgnoreTheDoNotMailList() {
    QFETCH(bool, ignore);
    SendoutWizard app;
    QVERIFY2(app.ready(), qPrintable(app.why()));
    QMap<QString, Receiver> valid;
    int invalid = 0;
    const QString path = writeReceivers(app.home, 10, valid, invalid);
    {
        auto store = MailStore::open(MailStore::defaultPath());
        QVERIFY(store);
        DoNotMailEntry entry;
        entry.sender = QStringLiteral("letters@example.org");
        entry.address = QStringLiteral("reader1@example.org");
        entry.reason = DoNotMailEntry::Reason::Unsubscribed;
        QCOMPARE(store->doNotMailList().add({entry}).added, qint64(1));
    }
    QVERIFY(app.fillTextSource(path));
    QVERIFY(app.walkToStart(3));
    auto* box = control<QCheckBox>(*app.window, "chkSOIgnoreDoNotMail");
    QVERIFY(!box->isChecked());
    box->setChecked(ignore);
    MessageBoxSpy boxes;
    QString finalText;
    boxes.onShow([&](const MessageBoxSpy::Shown&) { finalText = frmExeTask::get().caption(); });
    app.finish();

    QCOMPARE(boxes.texts(), QStringList{SendoutRun::kSucceeded});
    const auto match = kFinal.match(finalText);
    QVERIFY2(match.hasMatch(), qPrintable(finalText));
    QCOMPARE(match.captured(1).toInt(), int(valid.size()) - (ignore ? 0 : 1));
    QCOMPARE(match.captured(2).toInt(), invalid + (ignore ? 0 : 1));
    QTRY_COMPARE_WITH_TIMEOUT(app.server.received().size(), match.captured(1).toInt(), 20000);
    QStringList to;
    for (const SmtpTestServer::Received& mail : app.server.received())
        to += mail.to;
    QCOMPARE(to.contains(QStringLiteral("reader1@example.org")), ignore);
}

void tst_SendoutWizard::continueQuestionAnswers_data() {
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("Yes continues") << QMessageBox::Yes;
    QTest::newRow("No starts again") << QMessageBox::No;
    QTest::newRow("Cancel goes back") << QMessageBox::Cancel;
}

void tst_SendoutWizard::continueQuestionAnswers() {
    QFETCH(QMessageBox::StandardButton, answer);
    SendoutWizard app;
    QVERIFY2(app.ready(), qPrintable(app.why()));
    QMap<QString, Receiver> valid;
    int invalid = 0;
    const QString path = writeReceivers(app.home, 40, valid, invalid);
    QVERIFY(app.fillTextSource(path));
    QVERIFY(app.walkToStart(3));
    {
        MessageBoxSpy boxes;
        QVERIFY(stopRightAway(app, boxes));
    }
    QTRY_COMPARE(app.count(outlook::olFolderOutbox) + app.count(outlook::olFolderSentMail),
                 kStoppedAfter);

    // The real boxes, answered as the user would.
    QStringList asked;
    QTimer answerer;
    answerer.setInterval(10);
    connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked << box->text();
        if (box->text() == SendoutRun::kContinueQuestion) {
            QCOMPARE(box->standardButtons(),
                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box->button(answer)->click();
        } else {
            box->button(QMessageBox::Ok)->click();
        }
    });
    answerer.start();
    app.finish();
    answerer.stop();
    QVERIFY(SendoutRun::kContinueQuestion.contains(QLatin1String("can be continued")));
    QCOMPARE(asked.value(0), SendoutRun::kContinueQuestion);
    QCOMPARE(app.window->intCurrentPage(), WizardPage(5));

    if (answer == QMessageBox::Cancel) {
        QCOMPARE(asked.size(), 1);
        QVERIFY(app.window->btnNext->isEnabled());
        QCOMPARE(app.window->btnCancel->text(), QStringLiteral("Cancel"));
        QTest::qWait(200);
        QCOMPARE(app.count(outlook::olFolderOutbox) + app.count(outlook::olFolderSentMail),
                 kStoppedAfter);
        return;
    }
    const int again = answer == QMessageBox::Yes ? 0 : kStoppedAfter;
    QCOMPARE(asked.value(1),
             SendoutRun::succeededText(answer == QMessageBox::Yes ? kStoppedAfter : 0));
    QTRY_COMPARE_WITH_TIMEOUT(app.server.received().size(), valid.size() + again, 60000);
    QMap<QString, int> arrivals;
    for (const auto& message : app.server.received())
        ++arrivals[message.to.first()];
    QCOMPARE(arrivals.size(), valid.size());
    int twice = 0;
    for (int count : arrivals)
        twice += count == 2;
    QCOMPARE(twice, again);
}

// ESC while the first row's 50 MB file is read, hashed and copied: the
// question is asked at once, before that row's mail is written, and the run
// stops after that row.
void tst_SendoutWizard::escDuringALargeAttachmentStopsAfterThatRow() {
    // The mail stays in the Outbox: its delivery is not what is tested.
    SendoutWizard app(false, true, false);
    QVERIFY2(app.ready(), qPrintable(app.why()));
    constexpr qint64 kFileBytes = 50LL << 20;
    QByteArray rows = "FirstName;LastName;EMail;Code;File\r\n";
    const QByteArray block(1 << 20, 'x');
    for (int i = 0; i < 2; ++i) {
        const QString file = app.home.file(QStringLiteral("large%1.bin").arg(i));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        for (qint64 written = 0; written < kFileBytes; written += block.size())
            QCOMPARE(out.write(block.left(block.size() - i)), qint64(block.size() - i));
        rows += QStringLiteral("First%1;Last%1;reader%1@example.org;C%1;%2\r\n")
                    .arg(i)
                    .arg(file)
                    .toUtf8();
    }
    const QString path = app.home.file(QStringLiteral("receivers.csv"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(rows) == rows.size());
    }
    QVERIFY(app.fillTextSource(path));
    QTreeWidget& list = *control<QTreeWidget>(*app.window, "lstRDData");
    PreviewList::describeColumn(list, 5, PreviewList::columnName(list, 5), false,
                                ColumnRole::Attachments);
    QVERIFY(app.walkToStart(3));

    MessageBoxSpy boxes;
    int queuedAtQuestion = -1;
    boxes.onShow([&](const MessageBoxSpy::Shown& shown) {
        if (shown.text == SendoutRun::kStopQuestion)
            queuedAtQuestion =
                app.count(outlook::olFolderOutbox) + app.count(outlook::olFolderSentMail);
    });
    QVERIFY(stopRightAway(app, boxes));
    QCOMPARE(boxes.texts(), QStringList{SendoutRun::kStopQuestion});
    QCOMPARE(queuedAtQuestion, 0);
    QCOMPARE(app.count(outlook::olFolderOutbox), kStoppedAfter);
    const auto mail = app.ns->GetDefaultFolder(outlook::olFolderOutbox)->Items()->Item(1);
    QCOMPARE(mail->To(), QStringLiteral("reader0@example.org"));
    QCOMPARE(mail->Attachments(), QStringList{QStringLiteral("large0.bin")});
}

QTEST_MAIN(tst_SendoutWizard)
#include "tst_SendoutWizard.moc"
