#include "address/RecipientRule.h"
#include "letter/Outlook.h"
#include "platform/mail/automation/MailSession.h"
#include "platform/mail/store/MailStore.h"
#include "platform/mail/windows/MailWindow.h"
#include "platform/mail/windows/SendoutExport.h"
#include "platform/mail/windows/SendoutsWindow.h"
#include "source/ReceiverSourceSettings.h"
#include "source/TextFileRecordSource.h"
#include "source/workbook/Workbook.h"

#include "Controls.h"
#include "FileDialogSpy.h"
#include "MessageBoxSpy.h"
#include "ScriptedDelivery.h"
#include "WindowChecks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using Step = TransportScript::Step;

namespace {

// The cells of the sendout's rows: name, address, note. Row 2 has an
// invalid address, row 3 is refused by the server, row 4 holds what CSV
// has to quote.
const QList<QStringList> kCells = {
    {"Ann", "ann@example.org", "first"},
    {"Bob", "bob at example.org", "no address"},
    {"Cy", "cy@example.org", "refused"},
    {"Di", "di@example.org", "Smith, \"Di\""},
};

// A sendout of kCells recorded in the session's mailbox as the sendout
// records it; the mails wait in the Outbox (until its start, when it has one).
qint64 recordSendout(MailStore& store, const SendoutEntry& how) {
    SendoutEntry sendout = how;
    const qint64 id = store.ledger().beginSendout(sendout);
    QList<SendoutRowEntry> skipped;
    for (int i = 0; i < kCells.size(); ++i) {
        SendoutRowEntry row;
        row.sendout = id;
        row.number = i + 1;
        row.cells = kCells[i];
        row.address = kCells[i][1];
        row.cellsHash = QString::number(i);
        if (!row.address.contains(QLatin1Char('@'))) {
            row.state = SendoutRowEntry::State::SkippedAddress;
            skipped << row;
            continue;
        }
        StoredItem mail;
        mail.subject = QStringLiteral("Hello ") + kCells[i][0];
        mail.to = RecipientRule::read(row.address);
        mail.nextAttempt = how.startAt;
        store.ledger().queueForSendout(mail, row, skipped);
        skipped.clear();
    }
    store.ledger().endSendout(id, SendoutEntry::Ending::Completed, kCells.size(), 0);
    return id;
}

SendoutEntry textSendout(const QString& rowSeparator, const QString& columnSeparator, bool header) {
    SendoutEntry entry;
    entry.source = QStringLiteral("receivers.txt");
    entry.rowSeparator = rowSeparator;
    entry.columnSeparator = columnSeparator;
    entry.headerRow = header;
    entry.columns = {"Name", "EMail", "Note"};
    entry.emailColumn = 2;
    entry.draftSubject = QStringLiteral("Hello [Name]");
    return entry;
}

QStringList column(QTreeWidget* list, int column) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The rows of a file read back as the sendout reads a receiver source.
QList<QStringList> readBack(const ReceiverSourceSettings& settings) {
    TextFileRecordSource source(settings);
    QList<QStringList> rows;
    if (source.open([](const QString&) {}) != RecordSource::OpenResult::Opened)
        return rows;
    for (bool exhausted = false; !exhausted;) {
        QStringList row;
        const RecordSource::ReadResult read = source.readNext(row, exhausted);
        if (read == RecordSource::ReadResult::Failed)
            break;
        if (read == RecordSource::ReadResult::Row)
            rows << row;
    }
    return rows;
}

// A session over the fixture's mailbox, delivered by the scripted worker.
struct RecordedSession {
    ScriptedDelivery mail;
    std::shared_ptr<MailSession> session;
    qint64 id = 0;

    explicit RecordedSession(const SendoutEntry& how = textSendout("\r\n", ";", true)) {
        mail.script->script("cy@", Step::RefuseForGood, "550 5.1.1 No such user");
        mail.script->script("di@", Step::Hold);
        id = recordSendout(*mail.store, how);
        session = std::make_shared<MailSession>(std::move(mail.store));
        mail.changed = [s = session.get()] {
            s->changedElsewhere();
        };
        session->setDelivery(mail.startWorker());
    }
    ~RecordedSession() {
        mail.script->release();
        session->setDelivery(nullptr);
    }
};

} // namespace

// The window of the sendouts and its exports, over a real mailbox that is
// being delivered.
class tst_SendoutsWindow : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QCOMPARE(leakedTopLevelWindows(), QStringList()); }
    void opensFromTheMailWindowAndFollowsDelivery();
    void exportResults();
    void waitingMailsAreSentNowOrRemoved();
    void bouncedRowsShowAndExportAsFailed();
    void failedRowsReadBackAsSource_data();
    void failedRowsReadBackAsSource();
    void failedRowsOfAWorkbookGoBackIntoOne_data();
    void failedRowsOfAWorkbookGoBackIntoOne();
    void exportThatCannotBeWrittenWritesNothing_data();
    void exportThatCannotBeWrittenWritesNothing();
};

void tst_SendoutsWindow::opensFromTheMailWindowAndFollowsDelivery() {
    RecordedSession mail;
    {
        MailWindow window(mail.session);
        control<QPushButton>(window, "btnSendouts")->click();
    }
    auto* sendouts = mail.session->window<SendoutsWindow>();
    QVERIFY(sendouts);
    QCOMPARE(sendouts->objectName(), QStringLiteral("frmSendouts"));
    QVERIFY(sendouts->isVisible());
    auto* list = control<QTreeWidget>(*sendouts, "lstSendouts");
    auto* rows = control<QTreeWidget>(*sendouts, "lstSendoutRows");
    QVERIFY(control<QPushButton>(*sendouts, "btnExportResults")->isEnabled());
    QVERIFY(control<QPushButton>(*sendouts, "btnExportFailed")->isEnabled());

    QCOMPARE(list->topLevelItemCount(), 1);
    const QTreeWidgetItem* line = list->topLevelItem(0);
    QCOMPARE(line->text(1), QStringLiteral("receivers.txt"));
    QCOMPARE(line->text(2), QStringLiteral("Hello [Name]"));
    QCOMPARE(line->text(3), QStringLiteral("4")); // rows
    QCOMPARE(line->text(4), QStringLiteral("3")); // queued
    QCOMPARE(line->text(7), QStringLiteral("1")); // skipped
    QCOMPARE(line->text(8), QStringLiteral("completed"));
    QCOMPARE(column(rows, 1), QStringList({"ann@example.org", "bob at example.org",
                                           "cy@example.org", "di@example.org"}));

    // Ann goes, Cy is refused, Di waits with the server; then Di goes too.
    QTRY_COMPARE_WITH_TIMEOUT(
        column(rows, 2), QStringList({"sent", "skipped: invalid address", "refused", "queued"}),
        20000);
    QCOMPARE(rows->topLevelItem(2)->text(3), QStringLiteral("550 5.1.1 No such user"));
    mail.mail.script->release();
    QTRY_COMPARE_WITH_TIMEOUT(column(rows, 2),
                              QStringList({"sent", "skipped: invalid address", "refused", "sent"}),
                              20000);
    QTRY_COMPARE(list->topLevelItem(0)->text(5), QStringLiteral("2")); // sent
    QCOMPARE(list->topLevelItem(0)->text(6), QStringLiteral("1"));     // refused
    sendouts->close();
}

// Two sendouts that start tomorrow: the chosen one's mails go now, the
// other's are taken out unsent once the user agrees.
void tst_SendoutsWindow::waitingMailsAreSentNowOrRemoved() {
    SendoutEntry how = textSendout("\r\n", ";", true);
    how.startAt = QDateTime::currentDateTimeUtc().addDays(1);
    RecordedSession mail(how);
    mail.mail.script->release();
    const qint64 second = recordSendout(mail.session->store(), how);
    mail.session->changedHere();
    auto* window = SendoutsWindow::open(mail.session);
    auto* list = control<QTreeWidget>(*window, "lstSendouts");
    auto* rows = control<QTreeWidget>(*window, "lstSendoutRows");
    auto* sendNow = control<QPushButton>(*window, "btnSendoutSendNow");
    auto* remove = control<QPushButton>(*window, "btnSendoutRemove");
    QTRY_COMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(9),
             QLocale().toString(how.startAt.toLocalTime(), QLocale::ShortFormat));
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY(sendNow->isEnabled());
    QVERIFY(remove->isEnabled());
    QTest::qWait(200);
    QCOMPARE(mail.mail.script->attempts().size(), 0);

    sendNow->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        column(rows, 2), QStringList({"sent", "skipped: invalid address", "refused", "sent"}),
        20000);
    QTRY_VERIFY(!sendNow->isEnabled());

    list->setCurrentItem(list->topLevelItem(1));
    QTRY_VERIFY(remove->isEnabled());
    MessageBoxSpy boxes;
    boxes.answerNext(false);
    remove->click();
    QCOMPARE(mail.session->store().items().count(outlook::olFolderOutbox), 3);
    boxes.answerNext(true);
    remove->click();
    QCOMPARE(boxes.shown().size(), 2);
    QTRY_COMPARE(column(rows, 2),
                 QStringList({"removed before sending", "skipped: invalid address",
                              "removed before sending", "removed before sending"}));
    QCOMPARE(mail.session->store().items().count(outlook::olFolderOutbox), 0);
    QCOMPARE(mail.mail.script->attempts().size(), 3);
    QCOMPARE(mail.session->store().ledger().sendout(second)->waiting, 0);
    window->close();
}

void tst_SendoutsWindow::exportResults() {
    RecordedSession mail;
    mail.mail.script->release();
    auto* window = SendoutsWindow::open(mail.session);
    auto* rows = control<QTreeWidget>(*window, "lstSendoutRows");
    QTRY_COMPARE_WITH_TIMEOUT(column(rows, 2).count("sent"), 2, 20000);

    const QString path = mail.mail.home.file("results.csv");
    FileDialogSpy dialogs;
    dialogs.setNextFileName(path);
    control<QPushButton>(*window, "btnExportResults")->click();
    QCOMPARE(dialogs.requests().size(), 1);
    QVERIFY(dialogs.requests().first().save);

    const QList<QByteArray> lines = readAll(path).split('\n');
    QCOMPARE(lines.size(), 6); // header, four rows, and the end of the last line
    QCOMPARE(lines[0], QByteArray("Name,EMail,Note,status,detail,time\r"));
    QVERIFY2(lines[1].startsWith("Ann,ann@example.org,first,sent,250 2.0.0 Ok"), lines[1]);
    QVERIFY2(lines[2].startsWith("Bob,bob at example.org,no address,skipped: invalid address,,"),
             lines[2]);
    QVERIFY2(lines[3].startsWith("Cy,cy@example.org,refused,refused,550 5.1.1 No such user,"),
             lines[3]);
    QVERIFY2(lines[4].startsWith("Di,di@example.org,\"Smith, \"\"Di\"\"\",sent,"), lines[4]);
    // The time of what happened last, as ISO 8601.
    QVERIFY(
        QDateTime::fromString(QString::fromUtf8(lines[1].split(',').last().trimmed()), Qt::ISODate)
            .isValid());
    window->close();
}

// A bounce found later turns a sent row "bounced" with the server's reason:
// the window shows it, the results name it, and the failed rows include it.
void tst_SendoutsWindow::bouncedRowsShowAndExportAsFailed() {
    RecordedSession mail;
    mail.mail.script->release();
    auto* window = SendoutsWindow::open(mail.session);
    auto* rows = control<QTreeWidget>(*window, "lstSendoutRows");
    QTRY_COMPARE_WITH_TIMEOUT(column(rows, 2).count("sent"), 2, 20000);
    const QString annId = mail.session->store().ledger().sendoutRows(mail.id).first().messageId;
    QVERIFY(mail.session->store().ledger().markBounced(
        annId, QString(), QDateTime::currentDateTimeUtc(), "550 5.1.1 Mailbox unknown"));
    mail.session->changedHere();
    QTRY_COMPARE(column(rows, 2).first(), QStringLiteral("bounced"));
    QCOMPARE(column(rows, 3).first(), QStringLiteral("550 5.1.1 Mailbox unknown"));

    const QString results = mail.mail.home.file("results.csv");
    const QString failed = mail.mail.home.file("failed.txt");
    FileDialogSpy dialogs;
    dialogs.setNextFileName(results);
    control<QPushButton>(*window, "btnExportResults")->click();
    const QList<QByteArray> lines = readAll(results).split('\n');
    QVERIFY2(lines[1].startsWith("Ann,ann@example.org,first,bounced,550 5.1.1 Mailbox unknown,"),
             lines[1]);
    dialogs.setNextFileName(failed);
    control<QPushButton>(*window, "btnExportFailed")->click();
    const QList<QStringList> back =
        readBack(ReceiverSourceSettings::textFile(failed, "\r\n", ";", false));
    QCOMPARE(back,
             (QList<QStringList>{{"Name", "EMail", "Note"}, kCells[0], kCells[1], kCells[2]}));
    window->close();
}

void tst_SendoutsWindow::failedRowsReadBackAsSource_data() {
    QTest::addColumn<QString>("rowSeparator");
    QTest::addColumn<QString>("columnSeparator");
    QTest::addColumn<bool>("header");
    QTest::addColumn<bool>("textFile");
    QTest::newRow("; and CR LF, header") << "\r\n"
                                         << ";" << true << true;
    QTest::newRow("tab and LF, no header") << "\n"
                                           << "\t" << false << true;
    QTest::newRow("long separators") << "<end>"
                                     << "||" << false << true;
    QTest::newRow("data source") << ""
                                 << "" << true << false;
}

void tst_SendoutsWindow::failedRowsReadBackAsSource() {
    QFETCH(QString, rowSeparator);
    QFETCH(QString, columnSeparator);
    QFETCH(bool, header);
    QFETCH(bool, textFile);
    SendoutEntry how = textSendout(rowSeparator, columnSeparator, header);
    how.textFile = textFile;
    if (!textFile) {
        how.source = QStringLiteral("DSN=crm");
        how.statement = QStringLiteral("SELECT name, email, note FROM people");
    }
    RecordedSession mail(how);
    auto* window = SendoutsWindow::open(mail.session);
    QTRY_COMPARE_WITH_TIMEOUT(
        column(control<QTreeWidget>(*window, "lstSendoutRows"), 2).count("refused"), 1, 20000);

    const QString path = mail.mail.home.file("failed.txt");
    FileDialogSpy dialogs;
    dialogs.setNextFileName(path);
    MessageBoxSpy boxes;
    control<QPushButton>(*window, "btnExportFailed")->click();
    QCOMPARE(boxes.texts(), QStringList());

    // Read back as the wizard reads a receiver source: the two failed rows
    // as they were, and the header (the column names) where there is one.
    const bool hasHeader = header || !textFile;
    const ReceiverSourceSettings settings =
        ReceiverSourceSettings::textFile(path, textFile ? rowSeparator : QStringLiteral("\r\n"),
                                         textFile ? columnSeparator : QStringLiteral(";"), false);
    QList<QStringList> expected = {kCells[1], kCells[2]};
    if (hasHeader)
        expected.prepend({"Name", "EMail", "Note"});
    QCOMPARE(readBack(settings), expected);
    window->close();
}

void tst_SendoutsWindow::failedRowsOfAWorkbookGoBackIntoOne_data() {
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("header");
    QTest::addColumn<QString>("sheetWritten");
    QTest::newRow("header row") << "Kunden €" << true << "Kunden €";
    QTest::newRow("no header") << "Kunden €" << false << "Kunden €";
    QTest::newRow("a name no .xlsx sheet may have") << "a/b" << true << "Failed rows";
}

// A sendout read from a workbook's sheet gives its failed rows back as an
// .xlsx: the same columns, the header row where the source had one.
void tst_SendoutsWindow::failedRowsOfAWorkbookGoBackIntoOne() {
    QFETCH(QString, sheet);
    QFETCH(bool, header);
    QFETCH(QString, sheetWritten);
    SendoutEntry how = textSendout(QString(), QString(), header);
    how.source = QStringLiteral("receivers.xlsx");
    how.sheet = sheet;
    RecordedSession mail(how);
    auto* window = SendoutsWindow::open(mail.session);
    QTRY_COMPARE_WITH_TIMEOUT(
        column(control<QTreeWidget>(*window, "lstSendoutRows"), 2).count("refused"), 1, 20000);
    QVERIFY(column(control<QTreeWidget>(*window, "lstSendouts"), 1)
                .contains(QStringLiteral("receivers.xlsx / ") + sheet));

    const QString path = mail.mail.home.file("failed.xlsx");
    FileDialogSpy dialogs;
    dialogs.setNextFileName(path);
    MessageBoxSpy boxes;
    control<QPushButton>(*window, "btnExportFailed")->click();
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(dialogs.requests().constFirst().filter.startsWith(QLatin1String("Excel workbooks")));
    QVERIFY(dialogs.requests().constFirst().fileName.endsWith(QLatin1String("-failed.xlsx")));

    const std::unique_ptr<Workbook> workbook = Workbook::open(path);
    QCOMPARE(workbook->sheets().constFirst().name, sheetWritten);
    const std::unique_ptr<SheetReader> reader = workbook->readSheet(QString());
    QList<QStringList> back;
    QStringList row;
    while (reader->next(row))
        back << row;
    QList<QStringList> expected = {kCells[1], kCells[2]};
    if (header)
        expected.prepend({"Name", "EMail", "Note"});
    QCOMPARE(back, expected);
    window->close();
}

void tst_SendoutsWindow::exportThatCannotBeWrittenWritesNothing_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::newRow("folder missing") << "missing/out.csv"
                                    << "could not be written";
    QTest::newRow("name of a folder") << "taken"
                                      << "could not be written";
    QTest::newRow("cell holds the separator") << "out.csv"
                                              << "holds a separator";
}

void tst_SendoutsWindow::exportThatCannotBeWrittenWritesNothing() {
    QFETCH(QString, target);
    QFETCH(QString, message);
    // A column separator that one of the cells holds.
    const bool separatorInCell = message.contains(QLatin1String("separator"));
    RecordedSession mail(textSendout("\r\n", separatorInCell ? " at " : ";", true));
    const QDir folder(mail.mail.home.file("exports"));
    QVERIFY(QDir().mkpath(folder.filePath("taken")));
    const QStringList before =
        folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    auto* window = SendoutsWindow::open(mail.session);

    FileDialogSpy dialogs;
    dialogs.setNextFileName(folder.filePath(target));
    MessageBoxSpy boxes;
    control<QPushButton>(*window, "btnExportFailed")->click();
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.texts().first().contains(message), qPrintable(boxes.texts().first()));
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    QVERIFY(QDir(folder.filePath("taken")).isEmpty());
    window->close();
}

QTEST_MAIN(tst_SendoutsWindow)
#include "tst_SendoutsWindow.moc"
