#include "address/RecipientRule.h"
#include "letter/Outlook.h"
#include "letter/SendoutRecord.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/store/MailStore.h"
#include "sendout/SendoutRun.h"
#include "sendout/SendoutStatistics.h"
#include "source/SpreadsheetRecordSource.h"
#include "source/TextFileRecordSource.h"

#include "SendoutMailbox.h"
#include "SendoutTestSupport.h"
#include "WorkbookFixtures.h"

#include <QMap>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace outlook;
using Answer = SendoutUi::ContinueAnswer;
using State = SendoutRowEntry::State;

namespace {

// "Name;address;code" rows with a header; every seventh address is invalid.
QByteArray receiverRows(const QList<int>& numbers) {
    QByteArray bytes = "Name;EMail;Code\r\n";
    for (int i : numbers) {
        const QString address = i % 7 == 3 ? QStringLiteral("r%1 at example.org").arg(i)
                                           : QStringLiteral("r%1@example.org").arg(i);
        bytes += QStringLiteral("Name%1;%2;C%1\r\n").arg(i).arg(address).toUtf8();
    }
    return bytes;
}

QList<int> range(int from, int to) {
    QList<int> list;
    for (int i = from; i < to; ++i)
        list << i;
    return list;
}

int validCount(const QList<int>& numbers) {
    int valid = 0;
    for (int i : numbers)
        valid += i % 7 != 3;
    return valid;
}

SendoutRun::Setup recordedSetup(SendoutMailbox& mailbox, const QString& path) {
    SendoutRun::Setup setup;
    setup.outlook = mailbox.app;
    setup.draftEntryId = mailbox.draftId;
    setup.sourceSettings =
        ReceiverSourceSettings::textFile(path, QStringLiteral("\r\n"), QStringLiteral(";"), true);
    setup.source = std::make_unique<TextFileRecordSource>(setup.sourceSettings);
    setup.columnNames = {QStringLiteral("FirstName"), QStringLiteral("EMail"),
                         QStringLiteral("Code")};
    setup.emailColumn = 2;
    setup.record = dynamic_cast<SendoutRecording&>(*mailbox.app).newSendoutRecord();
    return setup;
}

// The same for a sheet of list.xlsx (see makeWorkbooks), with its header row.
SendoutRun::Setup sheetSetup(SendoutMailbox& mailbox, const QString& path, const QString& sheet) {
    SendoutRun::Setup setup;
    setup.outlook = mailbox.app;
    setup.draftEntryId = mailbox.draftId;
    setup.sourceSettings = ReceiverSourceSettings::spreadsheet(path, sheet, true);
    setup.source = std::make_unique<SpreadsheetRecordSource>(setup.sourceSettings, nullptr);
    setup.columnNames = {QStringLiteral("FirstName"), QStringLiteral("LastName"),
                         QStringLiteral("EMail"), QStringLiteral("Code")};
    setup.emailColumn = 3;
    setup.record = dynamic_cast<SendoutRecording&>(*mailbox.app).newSendoutRecord();
    return setup;
}

// How many mails the Outbox holds for each recipient.
QMap<QString, int> outboxRecipients(SendoutMailbox& mailbox) {
    QMap<QString, int> recipients;
    const int count = mailbox.count(olFolderOutbox);
    for (int i = 1; i <= count; ++i)
        ++recipients[mailbox.item(olFolderOutbox, i)->To()];
    return recipients;
}

// Stops the run with ESC at its second yield (after twenty mails).
void stopAtSecondYield(RecordingUi& ui) {
    ui.onYield = [&ui](int yield) {
        ui.esc = yield == 2;
    };
    ui.stopAnswers = {true};
}

// A sendout of the file that the user stops with ESC after twenty mails.
void runStoppedEarly(SendoutMailbox& mailbox, const QString& path, const Clock& clock,
                     const MailboxMeasures& measures) {
    RecordingUi ui;
    stopAtSecondYield(ui);
    SendoutRun run(ui, clock, measures);
    QCOMPARE(run.run(recordedSetup(mailbox, path)), SendoutRun::Outcome::Stopped);
}

enum class Ending { Stopped, Killed };

// The first run of the list, cut off: stopped with ESC at its second yield
// after twenty mails, or its process killed at its twelfth yield, in the
// middle of its second group of rows.
void cutOffFirstRun(Ending ending, const QString& draftId, const QString& path, FakeClock& clock,
                    SequenceMeasures& measures) {
    if (ending == Ending::Stopped) {
        SendoutMailbox mailbox;
        mailbox.draftId = draftId;
        RecordingUi ui;
        stopAtSecondYield(ui);
        SendoutRun run(ui, clock, measures);
        QCOMPARE(run.run(recordedSetup(mailbox, path)), SendoutRun::Outcome::Stopped);
        QCOMPARE(run.lngSent, 20);
    } else {
        // The run in a process of its own, killed at its second yield: no
        // end is recorded, nothing is closed.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            SendoutMailbox mailbox;
            mailbox.draftId = draftId;
            RecordingUi ui;
            ui.onYield = [](int yield) {
                if (yield == 12)
                    ::kill(::getpid(), SIGKILL);
            };
            SendoutRun run(ui, clock, measures);
            run.run(recordedSetup(mailbox, path));
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
}

// A record whose mailbox cannot take the sendout's entry.
class UnwritableRecord : public SendoutRecord {
public:
    bool hasUnfinished(const Work&) override { return true; }
    void begin(const Work&, bool) override { throw outlook::Error("disk full"); }
    bool alreadyQueued(const QString&) const override { return false; }
    void queue(const Letter&, const Row&) override { throw outlook::Error("disk full"); }
    void discard(const Letter&) override {}
    void skipped(const Row&, Skip, const QString&) override {}
    void end(Ending, qint64, qint64) override {}
};

} // namespace

// Continuing a sendout that did not finish, from the record in the mailbox.
class tst_SendoutResume : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        MailComponentOptions options;
        options.deliver = false;
        RegisterMailComponent(options);
    }
    void recordOfARunMatchesTheMailbox();
    void continuingSendsNoRowTwice_data();
    void continuingSendsNoRowTwice();
    void answers_data();
    void answers();
    void nothingToContinue_data();
    void nothingToContinue();
    void sheetIsPartOfTheWork_data();
    void sheetIsPartOfTheWork();
    void recordThatCannotBeginSendsNothing();
    void alreadySentTexts();
    void passwordsLeftOut_data();
    void passwordsLeftOut();
};

void tst_SendoutResume::recordOfARunMatchesTheMailbox() {
    TestHome home;
    SendoutMailbox mailbox;
    const QList<int> rows = range(0, 30);
    const QString path = writeReceiverFile(home, receiverRows(rows));
    RecordingUi ui;
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    SendoutRun run(ui, clock, measures);
    QCOMPARE(run.run(recordedSetup(mailbox, path)), SendoutRun::Outcome::Completed);
    QCOMPARE(ui.continueQuestions, 0);

    auto store = MailStore::open(MailStore::defaultPath());
    QVERIFY(store);
    const QList<SendoutEntry> sendouts = store->ledger().sendouts();
    QCOMPARE(sendouts.size(), 1);
    const SendoutEntry& s = sendouts.first();
    QCOMPARE(s.ending, SendoutEntry::Ending::Completed);
    QVERIFY(s.started.isValid() && s.ended >= s.started);
    QVERIFY(s.textFile);
    QCOMPARE(s.source, path);
    QCOMPARE(s.rowSeparator, QStringLiteral("\r\n"));
    QCOMPARE(s.columnSeparator, QStringLiteral(";"));
    QVERIFY(s.headerRow);
    QCOMPARE(s.columns, QStringList({"FirstName", "EMail", "Code"}));
    QCOMPARE(s.emailColumn, 2);
    QCOMPARE(s.draftEntryId, mailbox.draftId);
    QCOMPARE(s.draftSubject, SendoutMailbox::kDraftSubject);
    QCOMPARE(s.draftHash,
             SendoutRecord::draftHash(SendoutMailbox::kDraftSubject, SendoutMailbox::kDraftBody));
    QCOMPARE(s.rowsRead, qint64(30));
    QCOMPARE(s.queued, qint64(validCount(rows)));
    QCOMPARE(s.skipped, qint64(30 - validCount(rows)));

    // Every row once, in order; every queued row names its mail in the Outbox.
    const QList<SendoutRowEntry> entries = store->ledger().sendoutRows(s.id);
    QCOMPARE(entries.size(), 30);
    QSet<QString> items;
    for (int i = 0; i < 30; ++i) {
        const SendoutRowEntry& e = entries[i];
        QCOMPARE(e.number, qint64(i + 1));
        QCOMPARE(e.cells.value(0), QStringLiteral("Name%1").arg(i));
        QCOMPARE(e.cellsHash, SendoutRecord::cellsHash(e.cells));
        if (i % 7 == 3) {
            QCOMPARE(e.state, State::SkippedAddress);
            QVERIFY(e.item.isEmpty());
            continue;
        }
        QCOMPARE(e.state, State::Queued);
        const std::optional<StoredItem> mail = store->items().find(e.item);
        QVERIFY(mail);
        QCOMPARE(mail->folder, qint16(outlook::olFolderOutbox));
        QCOMPARE(toLine(mail->to), e.address);
        QCOMPARE(mail->messageId, e.messageId);
        items.insert(e.item);
    }
    QCOMPARE(items.size(), store->items().count(outlook::olFolderOutbox));
}

void tst_SendoutResume::continuingSendsNoRowTwice_data() {
    QTest::addColumn<Ending>("ending");
    // The mails queued, and the rows recorded, when the first run was cut off.
    QTest::addColumn<int>("queuedBefore");
    QTest::addColumn<int>("rowsRecorded");
    QTest::newRow("stopped with ESC") << Ending::Stopped << 20 << 23;
    // Only the first group was written: the rows of the second were never
    // queued, mails and entries alike.
    const int group = int(SendoutRun::kGroupRows);
    QTest::newRow("process killed in the middle of a group")
        << Ending::Killed << validCount(range(0, group)) << group;
}

void tst_SendoutResume::continuingSendsNoRowTwice() {
    QFETCH(Ending, ending);
    QFETCH(int, queuedBefore);
    QFETCH(int, rowsRecorded);
    TestHome home;
    QString draftId;
    {
        SendoutMailbox mailbox;
        draftId = mailbox.draftId;
    }
    const QList<int> first = range(0, 160);
    const QString path = writeReceiverFile(home, receiverRows(first));
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});

    cutOffFirstRun(ending, draftId, path, clock, measures);
    if (QTest::currentTestFailed())
        return;

    SendoutMailbox mailbox;
    mailbox.draftId = draftId; // each fixture adds a draft; the sendouts use the first

    QCOMPARE(mailbox.count(olFolderOutbox), queuedBefore);
    // The list again, reversed and with rows added; a row whose cells changed
    // is a new row.
    const int alreadySent = queuedBefore - 1;
    QList<int> second = range(0, 175);
    std::reverse(second.begin(), second.end());
    QByteArray bytes = receiverRows(second);
    bytes.replace("Name0;r0@example.org;C0", "Name0;r0@example.org;C0-corrected");
    writeReceiverFile(home, bytes);

    RecordingUi ui;
    ui.continueAnswer = Answer::Continue;
    SendoutRun run(ui, clock, measures);
    QCOMPARE(run.run(recordedSetup(mailbox, path)), SendoutRun::Outcome::Completed);
    QCOMPARE(ui.continueQuestions, 1);
    QCOMPARE(run.lngAlreadySent, alreadySent);
    QCOMPARE(run.lngSent, validCount(second) - alreadySent);
    QCOMPARE(ui.messages, QStringList{SendoutRun::succeededText(alreadySent)});
    // The final statistics, before the busy window says it is finalizing.
    const QString final = ui.captions.value(ui.captions.size() - 2);
    QVERIFY2(
        final.contains(QStringLiteral(" items skipped, %1 items already sent, ").arg(alreadySent)),
        qPrintable(final));

    // Exactly one mail per valid row, and the corrected row once more.
    const QMap<QString, int> recipients = outboxRecipients(mailbox);
    QCOMPARE(recipients.size(), validCount(second));
    for (auto it = recipients.cbegin(); it != recipients.cend(); ++it)
        QCOMPARE(it.value(), it.key() == QLatin1String("r0@example.org") ? 2 : 1);

    auto store = MailStore::open(MailStore::defaultPath());
    const QList<SendoutEntry> sendouts = store->ledger().sendouts();
    QCOMPARE(sendouts.size(), 2);
    QCOMPARE(sendouts[0].ending, ending == Ending::Stopped ? SendoutEntry::Ending::Stopped
                                                           : SendoutEntry::Ending::Interrupted);
    QCOMPARE(store->ledger().sendoutRows(sendouts[0].id).size(), rowsRecorded);
    QCOMPARE(sendouts[1].continues, sendouts[0].id);
    QCOMPARE(sendouts[1].alreadySent, qint64(alreadySent));
    QCOMPARE(sendouts[1].ending, SendoutEntry::Ending::Completed);
}

void tst_SendoutResume::answers_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("outbox");
    QTest::addColumn<int>("sendouts");
    QTest::newRow("Yes continues") << Answer::Continue << validCount(range(0, 45)) << 2;
    QTest::newRow("No starts again") << Answer::StartAgain << 20 + validCount(range(0, 45)) << 2;
    QTest::newRow("Cancel goes back") << Answer::Cancel << 20 << 1;
}

void tst_SendoutResume::answers() {
    QFETCH(Answer, answer);
    QFETCH(int, outbox);
    QFETCH(int, sendouts);
    TestHome home;
    SendoutMailbox mailbox;
    const QString path = writeReceiverFile(home, receiverRows(range(0, 45)));
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    runStoppedEarly(mailbox, path, clock, measures);
    if (QTest::currentTestFailed())
        return;
    RecordingUi ui;
    ui.continueAnswer = answer;
    SendoutRun run(ui, clock, measures);
    const SendoutRun::Outcome outcome = run.run(recordedSetup(mailbox, path));
    QCOMPARE(ui.continueQuestions, 1);
    QCOMPARE(outcome, answer == Answer::Cancel ? SendoutRun::Outcome::Cancelled
                                               : SendoutRun::Outcome::Completed);
    QCOMPARE(mailbox.count(olFolderOutbox), outbox);
    if (answer == Answer::Cancel)
        QVERIFY(ui.messages.isEmpty());
    auto store = MailStore::open(MailStore::defaultPath());
    const QList<SendoutEntry> recorded = store->ledger().sendouts();
    QCOMPARE(recorded.size(), sendouts);
    if (answer == Answer::StartAgain)
        QCOMPARE(recorded.last().continues, 0);
}

void tst_SendoutResume::nothingToContinue_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("the earlier one completed") << "complete";
    QTest::newRow("the draft changed") << "draft";
    QTest::newRow("another source") << "source";
}

void tst_SendoutResume::nothingToContinue() {
    QFETCH(QString, change);
    TestHome home;
    SendoutMailbox mailbox;
    const QString path = writeReceiverFile(home, receiverRows(range(0, 45)));
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    runStoppedEarly(mailbox, path, clock, measures);
    if (QTest::currentTestFailed())
        return;
    if (change == QLatin1String("complete")) {
        RecordingUi again;
        again.continueAnswer = Answer::StartAgain;
        SendoutRun second(again, clock, measures);
        QCOMPARE(second.run(recordedSetup(mailbox, path)), SendoutRun::Outcome::Completed);
    }
    QString source = path;
    if (change == QLatin1String("draft")) {
        auto draft = mailbox.ns->GetItemFromID(mailbox.draftId);
        draft->setHTMLBody(draft->HTMLBody() + QStringLiteral("<p>P.S.</p>"));
        draft->Save();
    } else if (change == QLatin1String("source")) {
        source = writeReceiverFile(home, receiverRows(range(0, 45)), QStringLiteral("other.txt"));
    }
    RecordingUi ui;
    SendoutRun run(ui, clock, measures);
    QCOMPARE(run.run(recordedSetup(mailbox, source)), SendoutRun::Outcome::Completed);
    QCOMPARE(ui.continueQuestions, 0);
    QCOMPARE(run.lngAlreadySent, 0);
    QCOMPARE(ui.messages, QStringList{SendoutRun::kSucceeded});
}

void tst_SendoutResume::sheetIsPartOfTheWork_data() {
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("alreadySent");
    QTest::newRow("the same sheet continues") << "Empfänger" << 20;
    QTest::newRow("another sheet of the file starts anew") << "Kopie" << 0;
}

// A sendout from a workbook is recorded with its file and sheet; only the
// same sheet of the same file continues it.
void tst_SendoutResume::sheetIsPartOfTheWork() {
    QFETCH(QString, sheet);
    QFETCH(int, alreadySent);
    TestHome home;
    const QString failed = makeWorkbooks(home.file(QString()), 45, 2);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString path = home.file(QStringLiteral("list.xlsx"));
    SendoutMailbox mailbox;
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    {
        RecordingUi ui;
        stopAtSecondYield(ui);
        SendoutRun run(ui, clock, measures);
        QCOMPARE(run.run(sheetSetup(mailbox, path, QStringLiteral("Empfänger"))),
                 SendoutRun::Outcome::Stopped);
        QCOMPARE(run.lngSent, 20);
    }
    RecordingUi ui;
    ui.continueAnswer = Answer::Continue;
    SendoutRun run(ui, clock, measures);
    QCOMPARE(run.run(sheetSetup(mailbox, path, sheet)), SendoutRun::Outcome::Completed);
    QCOMPARE(ui.continueQuestions, alreadySent > 0 ? 1 : 0);
    QCOMPARE(run.lngAlreadySent, alreadySent);
    QCOMPARE(run.lngSent, validCount(range(0, 45)) - alreadySent);

    auto store = MailStore::open(MailStore::defaultPath());
    const QList<SendoutEntry> sendouts = store->ledger().sendouts();
    QCOMPARE(sendouts.size(), 2);
    for (const SendoutEntry& s : sendouts) {
        QVERIFY(s.textFile);
        QCOMPARE(s.source, path);
        QVERIFY(s.statement.isEmpty());
        QVERIFY(s.headerRow);
    }
    QCOMPARE(sendouts[0].sheet, QStringLiteral("Empfänger"));
    QCOMPARE(sendouts[1].sheet, sheet);
    QCOMPARE(sendouts[1].continues, alreadySent > 0 ? sendouts[0].id : 0);
}

void tst_SendoutResume::recordThatCannotBeginSendsNothing() {
    TestHome home;
    SendoutMailbox mailbox;
    const QString path = writeReceiverFile(home, receiverRows(range(0, 12)));
    for (const Answer answer : {Answer::Continue, Answer::StartAgain}) {
        RecordingUi ui;
        ui.continueAnswer = answer;
        FakeClock clock;
        SequenceMeasures measures({0.0}, {1e9});
        SendoutRun::Setup setup = recordedSetup(mailbox, path);
        setup.record = std::make_unique<UnwritableRecord>();
        SendoutRun run(ui, clock, measures);
        QCOMPARE(run.run(std::move(setup)), SendoutRun::Outcome::Failed);
        QCOMPARE(ui.messages, QStringList{SendoutRun::kRecordFailed});
        QCOMPARE(mailbox.count(olFolderOutbox), 0);
    }
}

void tst_SendoutResume::alreadySentTexts() {
    const QLocale c = QLocale::c();
    // Nothing passed over: the texts as they always were.
    QCOMPARE(SendoutStatistics::Final(3, 1, 2.0, c, 0), SendoutStatistics::Final(3, 1, 2.0, c));
    QCOMPARE(SendoutStatistics::Final(3, 1, 2.0, c, 4),
             QStringLiteral("Finished! Statistics:\r\n3 items sent, 1 items skipped, 4 items "
                            "already sent, 00:00:02 elapsed time, 1.50 items/sec. "));
    QCOMPARE(SendoutStatistics::Running(3, 1, 2.0, c, 4),
             QStringLiteral("Sending Mails\r\n3 items sent, 1 items skipped, 4 items already "
                            "sent, 00:00:02 elapsed time, 1.50 items/sec. \r\nPress ESC to stop"));
    QCOMPARE(SendoutRun::succeededText(0), SendoutRun::kSucceeded);
    QCOMPARE(SendoutRun::succeededText(4000),
             QStringLiteral("Letterloom has successfully performed the sendout! 4000 items were "
                            "skipped as already sent."));
}

void tst_SendoutResume::passwordsLeftOut_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    QTest::newRow("PWD") << "DRIVER={PostgreSQL Unicode};Server=db;Uid=ann;PWD=secret"
                         << "DRIVER={PostgreSQL Unicode};Server=db;Uid=ann";
    QTest::newRow("any case, first") << "pwd=secret;DSN=crm"
                                     << "DSN=crm";
    QTest::newRow("braced with ;") << "DSN=crm;Pwd={se;cr}et};Uid=ann"
                                   << "DSN=crm;Uid=ann";
    QTest::newRow("PASSWORD with spaces") << "DSN=crm; Password = x ;Database=a"
                                          << "DSN=crm;Database=a";
    QTest::newRow("none") << "DRIVER={SQLite3};Database=/tmp/a.db"
                          << "DRIVER={SQLite3};Database=/tmp/a.db";
}

void tst_SendoutResume::passwordsLeftOut() {
    QFETCH(QString, given);
    QFETCH(QString, stored);
    QCOMPARE(SendoutRecord::withoutPasswords(given), stored);
}

QTEST_MAIN(tst_SendoutResume)
#include "tst_SendoutResume.moc"
