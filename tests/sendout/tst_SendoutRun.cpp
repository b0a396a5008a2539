#include "address/RecipientRule.h"
#include "letter/Outlook.h"
#include "letter/SendoutRecord.h"
#include "letter/TrialSendout.h"
#include "mailbox/MailboxMeasures.h"
#include "platform/component/CreateObject.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/automation/MailDisplay.h"
#include "platform/mail/store/MailStore.h"
#include "sendout/MailboxGuard.h"
#include "sendout/ProgressEstimate.h"
#include "sendout/SendoutRun.h"
#include "sendout/SendoutStatistics.h"
#include "source/TextFileRecordSource.h"

#include "SendoutMailbox.h"
#include "SendoutTestSupport.h"
#include "TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace outlook;

namespace {

const QString kDraftSubject = SendoutMailbox::kDraftSubject;

QString writeFile(const TestHome& home, const QByteArray& bytes) {
    return writeReceiverFile(home, bytes);
}

SendoutRun::Setup textSetup(SendoutMailbox& mailbox, const QString& path, bool header) {
    SendoutRun::Setup setup;
    setup.outlook = mailbox.app;
    setup.draftEntryId = mailbox.draftId;
    setup.source = std::make_unique<TextFileRecordSource>(ReceiverSourceSettings::textFile(
        path, QStringLiteral("\r\n"), QStringLiteral(";"), header));
    setup.columnNames = {QStringLiteral("FirstName"), QStringLiteral("EMail"),
                         QStringLiteral("Code")};
    setup.emailColumn = 2;
    return setup;
}

// The real mail component, whose sent copies a test can look at as they were
// when Send was called.
class CopySpy : public Application, public NameSpace {
public:
    // Forwards to the real item and keeps every copy made of it.
    class Item : public MailItem {
    public:
        Item(std::shared_ptr<MailItem> real, CopySpy& spy) : m_real(std::move(real)), m_spy(spy) {}
        QString Subject() const override { return m_real->Subject(); }
        void setSubject(const QString& v) override { m_real->setSubject(v); }
        QString HTMLBody() const override { return m_real->HTMLBody(); }
        void setHTMLBody(const QString& v) override { m_real->setHTMLBody(v); }
        QString To() const override { return m_real->To(); }
        void setTo(const QString& v) override { m_real->setTo(v); }
        QString CC() const override { return m_real->CC(); }
        void setCC(const QString& v) override { m_real->setCC(v); }
        QString BCC() const override { return m_real->BCC(); }
        void setBCC(const QString& v) override { m_real->setBCC(v); }
        QString ReplyTo() const override { return m_real->ReplyTo(); }
        void setReplyTo(const QString& v) override { m_real->setReplyTo(v); }
        QStringList Attachments() const override { return m_real->Attachments(); }
        void AddAttachment(const QString& path) override {
            if (m_spy.refuseAttachments)
                throw Error("The file changed.");
            m_real->AddAttachment(path);
        }
        void RemoveAttachment(int index) override { m_real->RemoveAttachment(index); }
        QString EntryID() const override { return m_real->EntryID(); }
        std::shared_ptr<MailItem> Copy() override {
            auto copy = std::make_shared<Item>(m_real->Copy(), m_spy);
            m_spy.copies << copy;
            return copy;
        }
        void Display(bool modal) override { m_real->Display(modal); }
        void Save() override { m_real->Save(); }
        void Send() override {
            m_real->Send();
            m_spy.sent << m_real;
        }
        std::shared_ptr<MailItem> Move(MAPIFolder& to) override { return m_real->Move(to); }

    private:
        std::shared_ptr<MailItem> m_real;
        CopySpy& m_spy;
    };

    explicit CopySpy(SendoutMailbox& mailbox) : m_mailbox(mailbox) {}
    QString Version() const override { return m_mailbox.app->Version(); }
    std::shared_ptr<NameSpace> GetNamespace(const QString&) override {
        return std::shared_ptr<NameSpace>(std::shared_ptr<NameSpace>(), this);
    }
    std::shared_ptr<MAPIFolder> GetDefaultFolder(qint16 folder) override {
        return m_mailbox.ns->GetDefaultFolder(folder);
    }
    std::shared_ptr<MailItem> GetItemFromID(const QString& entryId) override {
        return std::make_shared<Item>(m_mailbox.ns->GetItemFromID(entryId), *this);
    }

    bool refuseAttachments = false; // as when a file goes between its check and the copy
    QList<std::shared_ptr<Item>> copies;
    QList<std::shared_ptr<MailItem>> sent; // the real items, as sent

private:
    SendoutMailbox& m_mailbox;
};

// Rows "name;address;code" with valid addresses, each ended by the separator.
QByteArray validRows(int count, int from = 0) {
    QByteArray bytes;
    for (int i = from; i < from + count; ++i)
        bytes += QStringLiteral("Name%1;r%1@example.org;C%1\r\n").arg(i).toUtf8();
    return bytes;
}

// The role columns' receiver file in home: name, address, files, Cc, Bcc,
// Reply-To and code, cut at tabs, as ";" separates the entries of a cell;
// with the files the rows name and the pipe fifo.
void writeRoleRows(const TestHome& home, const QString& fifo, QString& path) {
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("files")));
    writeReceiverFile(home, "%PDF invoice", QStringLiteral("files/inv1.pdf"));
    writeReceiverFile(home, QByteArray(), QStringLiteral("files/empty.txt"));
    QVERIFY(::mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
    const QStringList lines{
        "Ann\tann@example.org\tfiles/inv1.pdf\tboss@example.org\tarchive@example.org\t"
        "desk@example.org\tA",
        "Bob\tbob@example.org\tfiles/missing.pdf\t\t\t\tB",
        "Cy\tcy@example.org\t\tboss@example.org; not an address\t\t\tC",
        "Di\tdi@example.org\t" + fifo + "\t\t\t\tD",
        "Ed\ted@example.org\tfiles/inv1.pdf ; files/empty.txt\t\t\t\tE",
        "Fay\tno address\tfiles/missing.pdf\t\t\t\tF"};
    path = writeFile(home, (lines.join("\r\n") + "\r\n").toUtf8());
}

// Runs to completion; gives the mails sent and the rows skipped.
std::pair<qint64, qint64> runToEnd(SendoutRun::Setup setup) {
    RecordingUi ui;
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    SendoutRun run(ui, clock, measures);
    const bool completed = run.run(std::move(setup)) == SendoutRun::Outcome::Completed &&
                           ui.messages == QStringList{SendoutRun::kSucceeded};
    return completed ? std::pair(run.lngSent, run.lngSkipped) : std::pair(-1LL, -1LL);
}

// The record of the role columns' one sendout keeps why each row was skipped.
void verifySkipReasons(const QString& fifo) {
    auto store = MailStore::open(MailStore::defaultPath());
    QVERIFY(store);
    const QList<SendoutEntry> sendouts = store->ledger().sendouts();
    QCOMPARE(sendouts.size(), 1);
    const QList<SendoutRowEntry> rows = store->ledger().sendoutRows(sendouts.first().id);
    QCOMPARE(rows.size(), 6);
    using State = SendoutRowEntry::State;
    const QList<std::pair<State, QString>> expected{
        {State::Queued, QString()},
        {State::SkippedAttachment, "The file \"files/missing.pdf\" does not exist."},
        {State::SkippedAddress, "The Cc address \"not an address\" is not a valid e-mail address."},
        {State::SkippedAttachment, "\"" + fifo +
                                       "\" is not an ordinary file (it is a pipe, "
                                       "a socket or a device)."},
        {State::Queued, QString()},
        {State::SkippedAddress, QString()}};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].state, expected[i].first);
        if (rows[i].state != State::Queued)
            QCOMPARE(rows[i].reply, expected[i].second);
    }
}

// The trial's draft: a subject and body with fallbacks, a copy address and a file.
void prepareTrialDraft(const TestHome& home, SendoutMailbox& mailbox) {
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("files")));
    writeReceiverFile(home, "%PDF invoice", QStringLiteral("files/inv1.pdf"));
    writeReceiverFile(home, "terms", QStringLiteral("files/terms.txt"));
    writeReceiverFile(home, QByteArray(), QStringLiteral("files/empty.txt"));
    auto draft = mailbox.ns->GetItemFromID(mailbox.draftId);
    draft->setSubject(QStringLiteral("Offer for [FirstName|friend]"));
    draft->setHTMLBody(QStringLiteral("<p>Dear [FirstName|customer], code [Code].</p>"));
    draft->setCC(QStringLiteral("Keeper <keeper@example.org>"));
    draft->AddAttachment(home.file(QStringLiteral("files/terms.txt")));
    draft->Save();
}

// The preview of the trial's rows, with the role columns.
PreviewTable trialPreview(const QStringList& columns, const QList<QStringList>& rows) {
    PreviewTable preview;
    const ColumnRole roles[] = {ColumnRole::None, ColumnRole::None, ColumnRole::Attachments,
                                ColumnRole::Cc,   ColumnRole::Bcc,  ColumnRole::ReplyTo,
                                ColumnRole::None};
    for (int j = 0; j < columns.size(); ++j)
        preview.columns.append({j + 1, columns[j], j == 1, roles[j], {}});
    preview.rows = rows;
    return preview;
}

// What a mail shows: its addresses, subject, body and attachment names.
QStringList fieldsOf(MailItem& item) {
    return {item.To(),
            item.CC(),
            item.BCC(),
            item.ReplyTo(),
            item.Subject(),
            item.HTMLBody(),
            item.Attachments().join(QLatin1Char('|'))};
}

} // namespace

class tst_SendoutRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        MailComponentOptions options;
        options.deliver = false;
        RegisterMailComponent(options);
    }
    void elapsedText_data();
    void elapsedText();
    void statisticsTexts();
    void mailboxGuard_data();
    void mailboxGuard();
    void textFileRuns_data();
    void textFileRuns();
    void mergesEachRowIntoItsOwnCopy();
    void missingLastCellsMergeEmpty();
    void failedSendGoesToDeletedItemsAndRunGoesOn();
    void roleColumnsGiveEachMailItsAddressesAndFiles();
    void trialShowsTheLetterTheSendoutQueues_data();
    void trialShowsTheLetterTheSendoutQueues();
    void fileChangedBetweenRowsThatNameIt_data();
    void fileChangedBetweenRowsThatNameIt();
    void draftWithFaultyBlocksDoesNotStart();
    void startLaterQueuesMailsThatWait();
    void locatingTheDraftFails();
    void statisticsEveryTenthMailWithGuard();
    void escThenNoAsksAgainThenYesStops();
    void timeLeft_data();
    void timeLeft();
    void progressFollowsTheBytesRead();
};

void tst_SendoutRun::elapsedText_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << 0.0 << "00:00:00";
    QTest::newRow("rounds down") << 59.4 << "00:00:59";
    QTest::newRow("rounds up into a minute") << 59.6 << "00:01:00";
    QTest::newRow("hours minutes seconds") << 3723.0 << "01:02:03";
    QTest::newRow("last second of a day") << 86399.0 << "23:59:59";
    QTest::newRow("a full day wraps") << 86399.7 << "00:00:00";
    QTest::newRow("past a day") << 90061.0 << "01:01:01";
}

void tst_SendoutRun::elapsedText() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(SendoutStatistics::ElapsedText(seconds), text);
}

void tst_SendoutRun::statisticsTexts() {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // Under one second the rate is the count itself.
    QCOMPARE(SendoutStatistics::RateText(7, 0.2, english), QStringLiteral("7.00"));
    QCOMPARE(SendoutStatistics::RateText(10, 4.0, german), QStringLiteral("2,50"));
    QCOMPARE(SendoutStatistics::RateText(12345, 1.0, english), QStringLiteral("12,345.00"));
    QCOMPARE(SendoutStatistics::Running(20, 3, 8.0, english),
             QStringLiteral("Sending Mails\r\n20 items sent, 3 items skipped, 00:00:08 elapsed "
                            "time, 2.50 items/sec. \r\nPress ESC to stop"));
    QCOMPARE(SendoutStatistics::Final(0, 4, 0.1, english),
             QStringLiteral("Finished! Statistics:\r\n0 items sent, 4 items skipped, 00:00:00 "
                            "elapsed time, 0.00 items/sec. "));
}

void tst_SendoutRun::mailboxGuard_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("freeSpace");
    QTest::addColumn<QStringList>("pauses");
    const QString size = MailboxGuard::kSizeMessage;
    const QString space = MailboxGuard::kFreeSpaceMessage;
    QTest::newRow("size at the limit") << 1610612736.0 << 1e9 << QStringList{};
    QTest::newRow("size one byte over") << 1610612737.0 << 1e9 << QStringList{size};
    QTest::newRow("size unknown") << -1.0 << 1e9 << QStringList{};
    QTest::newRow("free space at the limit") << 0.0 << 5242880.0 << QStringList{};
    QTest::newRow("free space one byte short") << 0.0 << 5242879.0 << QStringList{space};
    QTest::newRow("free space unknown") << 0.0 << -1.0 << QStringList{space};
    QTest::newRow("both, size first") << 2e9 << 0.0 << QStringList{size, space};
}

void tst_SendoutRun::mailboxGuard() {
    QFETCH(double, size);
    QFETCH(double, freeSpace);
    QFETCH(QStringList, pauses);
    // Each pause is followed by a measurement that passes; the second pass of
    // the size loop proves it measures again.
    SequenceMeasures measures({size, 1000.0}, {freeSpace, 1e9});
    QStringList shown;
    MailboxGuard::run(measures, [&](const QString& text) { shown << text; });
    QCOMPARE(shown, pauses);
    QCOMPARE(measures.m_sizeCalls, pauses.contains(MailboxGuard::kSizeMessage) ? 2 : 1);
}

void tst_SendoutRun::textFileRuns_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("header");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QString>("message");
    const int completed = int(SendoutRun::Outcome::Completed);
    const int failed = int(SendoutRun::Outcome::Failed);
    const QString done = SendoutRun::kSucceeded;
    const QString readError = SendoutRun::kReadFailed;

    QTest::newRow("header only, no separator")
        << QByteArray("FirstName;EMail;Code") << true << failed << 0 << 0 << readError;
    QTest::newRow("header only, with separator")
        << QByteArray("FirstName;EMail;Code\r\n") << true << completed << 0 << 0 << done;
    QTest::newRow("three rows, last without separator")
        << validRows(3).chopped(2) << false << completed << 3 << 0 << done;
    QTest::newRow("three rows, each with separator")
        << validRows(3) << false << completed << 3 << 0 << done;
    QTest::newRow("header and rows")
        << QByteArray("a;b;c\r\n") + validRows(4) << true << completed << 4 << 0 << done;
    QTest::newRow("last line empty") << validRows(2) + "\r\n"
                                     << false << failed << 2 << 0 << readError;
    QTest::newRow("invalid addresses skipped")
        << QByteArray("A;no-at-sign;1\r\nB;b@example.org;2\r\nC;c d@example.org;3\r\n") << false
        << completed << 1 << 2 << done;
    // Cells missing at the end of a row are empty values; the rows after it go too.
    QTest::newRow("too few fields for the merge")
        << validRows(1) + "Short;s@example.org\r\n" + validRows(1, 5) << false << completed << 3
        << 0 << done;
    // A spreadsheet program's empty last cell: the one trailing separator is ignored.
    QTest::newRow("empty last cell as a trailing separator")
        << validRows(2) + "Ann;ann@example.org;\r\n" + validRows(2, 5) << false << completed << 5
        << 0 << done;
    QTest::newRow("no e-mail field") << validRows(1) + "Lonely\r\n"
                                     << false << failed << 1 << 0 << readError;
    QTest::newRow("short row with invalid address is only skipped")
        << QByteArray("A;bad\r\n") + validRows(1) << false << completed << 1 << 1 << done;
    QTest::newRow("missing file") << QByteArray() << false << failed << 0 << 0
                                  << SendoutRun::kOpenFailed;
}

void tst_SendoutRun::textFileRuns() {
    QFETCH(QByteArray, contents);
    QFETCH(bool, header);
    QFETCH(int, outcome);
    QFETCH(int, sent);
    QFETCH(int, skipped);
    QFETCH(QString, message);

    TestHome home;
    SendoutMailbox mailbox;
    const QString path = QTest::currentDataTag() == QByteArray("missing file")
                             ? home.file(QStringLiteral("absent.txt"))
                             : writeFile(home, contents);
    RecordingUi ui;
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    SendoutRun run(ui, clock, measures);

    QCOMPARE(int(run.run(textSetup(mailbox, path, header))), outcome);
    QCOMPARE(run.lngSent, sent);
    QCOMPARE(run.lngSkipped, skipped);
    QCOMPARE(ui.messages, QStringList{message});
    const int completed = int(SendoutRun::Outcome::Completed);
    QCOMPARE(ui.completions, outcome == completed ? 1 : 0);
    QCOMPARE(mailbox.count(olFolderOutbox), sent);
    QCOMPARE(ui.captions.last(), QStringLiteral("Finalizing"));
    if (outcome == completed) {
        // Fewer than ten mails: no running statistics before the final ones.
        QCOMPARE(ui.captions.mid(ui.captions.size() - 3, 2),
                 (QStringList{QStringLiteral("Sending Mails..."),
                              SendoutStatistics::Final(sent, skipped, 0.0)}));
        QCOMPARE(ui.yields, 0);
    }
}

void tst_SendoutRun::mergesEachRowIntoItsOwnCopy() {
    TestHome home;
    SendoutMailbox mailbox;
    const QString path =
        writeFile(home, "Ann;ann@example.org;<b>A1</b>\r\nBob;bob@example.org;[firstname]\r\n");
    RecordingUi ui;
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    SendoutRun run(ui, clock, measures);
    QCOMPARE(run.run(textSetup(mailbox, path, false)), SendoutRun::Outcome::Completed);

    QCOMPARE(mailbox.count(olFolderOutbox), 2);
    auto ann = mailbox.item(olFolderOutbox, 1);
    QCOMPARE(ann->To(), QStringLiteral("ann@example.org"));
    QCOMPARE(ann->Subject(), QStringLiteral("Offer for Ann"));
    QCOMPARE(ann->HTMLBody(), QStringLiteral("<p>Dear Ann, your code is <b>A1</b>.</p>"));
    // A value holding an earlier column's placeholder keeps it.
    QCOMPARE(mailbox.item(olFolderOutbox, 2)->HTMLBody(),
             QStringLiteral("<p>Dear Bob, your code is [firstname].</p>"));
    // The draft itself is untouched.
    QCOMPARE(mailbox.item(olFolderDrafts, 1)->Subject(), kDraftSubject);
    QCOMPARE(mailbox.count(olFolderDrafts), 1);
}

// A row with its last cells missing is merged with those values empty.
void tst_SendoutRun::missingLastCellsMergeEmpty() {
    TestHome home;
    SendoutMailbox mailbox;
    const QString path = writeFile(home, "Ann;ann@example.org;\r\nBob;bob@example.org\r\n");
    RecordingUi ui;
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    SendoutRun run(ui, clock, measures);
    QCOMPARE(run.run(textSetup(mailbox, path, false)), SendoutRun::Outcome::Completed);

    QCOMPARE(mailbox.count(olFolderOutbox), 2);
    for (int i : {1, 2})
        QCOMPARE(mailbox.item(olFolderOutbox, i)->HTMLBody(),
                 QStringLiteral("<p>Dear %1, your code is .</p>").arg(i == 1 ? "Ann" : "Bob"));
}

void tst_SendoutRun::failedSendGoesToDeletedItemsAndRunGoesOn() {
    TestHome home;
    SendoutMailbox mailbox;
    // Passes the shape check but is refused as a recipient line.
    const QString path =
        writeFile(home, validRows(1) + "Eve;eve@example..org;E\r\n" + validRows(1, 1) +
                            "Fay;fay@example..org;F\r\n" + validRows(1, 2));
    RecordingUi ui;
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    SendoutRun run(ui, clock, measures);
    QCOMPARE(run.run(textSetup(mailbox, path, false)), SendoutRun::Outcome::Completed);
    QCOMPARE(run.lngSent, 3);
    QCOMPARE(run.lngSkipped, 2);
    QCOMPARE(mailbox.count(olFolderOutbox), 3);
    QCOMPARE(mailbox.count(olFolderDeletedItems), 2);
    QCOMPARE(mailbox.item(olFolderDeletedItems, 1)->Subject(), QStringLiteral("Offer for Eve"));
    QCOMPARE(mailbox.count(olFolderDrafts), 1);
    QCOMPARE(ui.messages, QStringList{SendoutRun::kSucceeded});
}

void tst_SendoutRun::roleColumnsGiveEachMailItsAddressesAndFiles() {
    TestHome home;
    SendoutMailbox mailbox;
    QString path;
    const QString fifo = home.file(QStringLiteral("files/pipe"));
    writeRoleRows(home, fifo, path);
    if (QTest::currentTestFailed())
        return;
    const ReceiverSourceSettings settings =
        ReceiverSourceSettings::textFile(path, "\r\n", "\t", false);
    const auto setupWith = [&](std::shared_ptr<Application> application) {
        SendoutRun::Setup setup = textSetup(mailbox, path, false);
        setup.outlook = std::move(application);
        setup.columnNames = {"FirstName", "EMail", "Files", "Copy", "Blind", "Reply", "Code"};
        setup.roles = {3, 4, 5, 6};
        setup.attachmentFolder = home.path();
        setup.source = std::make_unique<TextFileRecordSource>(settings);
        setup.sourceSettings = settings;
        return setup;
    };

    // Each mail as it was sent.
    auto spy = std::make_shared<CopySpy>(mailbox);
    QCOMPARE(runToEnd(setupWith(spy)), std::pair(2LL, 4LL));
    // No copy is made for a refused row.
    QCOMPARE(spy->copies.size(), 2);
    QCOMPARE(spy->sent.size(), 2);
    const auto& ann = spy->sent[0];
    QCOMPARE(ann->To(), QStringLiteral("ann@example.org"));
    QCOMPARE(ann->CC(), QStringLiteral("boss@example.org"));
    QCOMPARE(ann->BCC(), QStringLiteral("archive@example.org"));
    QCOMPARE(ann->ReplyTo(), QStringLiteral("desk@example.org"));
    QCOMPARE(ann->Attachments(), QStringList{"inv1.pdf"});
    const auto& ed = spy->sent[1];
    QCOMPARE(ed->Attachments(), (QStringList{"inv1.pdf", "empty.txt"}));
    QCOMPARE(ed->CC(), QString());
    QCOMPARE(mailbox.count(olFolderOutbox), 2);
    QCOMPARE(mailbox.count(olFolderDeletedItems), 0);
    QCOMPARE(mailbox.count(olFolderDrafts), 1);

    // A file that cannot be attached after all skips its row the same way.
    spy->refuseAttachments = true;
    spy->sent.clear();
    QCOMPARE(runToEnd(setupWith(spy)), std::pair(0LL, 6LL));
    QCOMPARE(spy->sent.size(), 0);
    QCOMPARE(mailbox.count(olFolderOutbox), 2);
    QCOMPARE(mailbox.count(olFolderDeletedItems), 0);

    // The record keeps why each row was skipped.
    SendoutRun::Setup recorded = setupWith(mailbox.app);
    recorded.record = dynamic_cast<SendoutRecording&>(*mailbox.app).newSendoutRecord();
    QCOMPARE(runToEnd(std::move(recorded)), std::pair(2LL, 4LL));

    verifySkipReasons(fifo);
}

void tst_SendoutRun::locatingTheDraftFails() {
    TestHome home;
    SendoutMailbox mailbox;
    const QString path = writeFile(home, validRows(3));
    for (const std::optional<QString>& id :
         {std::optional<QString>(QStringLiteral("0123456789ABCDEF")), std::optional<QString>()}) {
        RecordingUi ui;
        FakeClock clock;
        SequenceMeasures measures({0.0}, {1e9});
        SendoutRun run(ui, clock, measures);
        auto setup = textSetup(mailbox, path, false);
        setup.draftEntryId = id;
        QCOMPARE(run.run(std::move(setup)), SendoutRun::Outcome::Failed);
        QCOMPARE(ui.messages, QStringList{SendoutRun::kLocateFailed});
    }
    QCOMPARE(mailbox.count(olFolderOutbox), 0);
}

void tst_SendoutRun::statisticsEveryTenthMailWithGuard() {
    TestHome home;
    SendoutMailbox mailbox;
    const QString path = writeFile(home, validRows(12) + "X;bad;x\r\n" + validRows(13, 12));
    RecordingUi ui;
    FakeClock clock;
    // The second measurement pauses once.
    SequenceMeasures measures({0.0, 2e9, 0.0}, {1e9});
    QStringList running;
    ui.onYield = [&](int) {
        clock.now += 4.0;
    };
    SendoutRun run(ui, clock, measures);
    QCOMPARE(run.run(textSetup(mailbox, path, false)), SendoutRun::Outcome::Completed);

    QCOMPARE(run.lngSent, 25);
    QCOMPARE(run.lngSkipped, 1);
    QCOMPARE(ui.yields, 2);
    for (const QString& caption : ui.captions)
        if (caption.startsWith(QStringLiteral("Sending Mails\r\n")))
            running << caption;
    QCOMPARE(running, (QStringList{SendoutStatistics::Running(10, 0, 4.0),
                                   SendoutStatistics::Running(20, 1, 8.0)}));
    QCOMPARE(ui.messages, (QStringList{MailboxGuard::kSizeMessage, SendoutRun::kSucceeded}));
    QCOMPARE(ui.captions.at(ui.captions.size() - 2), SendoutStatistics::Final(25, 1, 8.0));
}

void tst_SendoutRun::escThenNoAsksAgainThenYesStops() {
    TestHome home;
    SendoutMailbox mailbox;
    const QString path = writeFile(home, validRows(45));
    RecordingUi ui;
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    // ESC reaches the run at the first and the third yield.
    ui.onYield = [&](int yield) {
        ui.esc = yield == 1 || yield == 3;
    };
    ui.stopAnswers = {false, true};
    SendoutRun run(ui, clock, measures);
    QCOMPARE(run.run(textSetup(mailbox, path, false)), SendoutRun::Outcome::Stopped);
    QCOMPARE(ui.questions, 2);
    QVERIFY(!ui.esc);
    // The row of the ESC check is sent; nothing after it.
    QCOMPARE(run.lngSent, 30);
    QCOMPARE(ui.messages, QStringList{});
    QCOMPARE(ui.completions, 0);

    // A new run starts from the first row again.
    RecordingUi again;
    SendoutRun second(again, clock, measures);
    QCOMPARE(second.run(textSetup(mailbox, path, false)), SendoutRun::Outcome::Completed);
    QCOMPARE(second.lngSent, 45);
    QCOMPARE(mailbox.count(olFolderOutbox), 75);
    QCOMPARE(mailbox.item(olFolderOutbox, 31)->To(), QStringLiteral("r0@example.org"));
}

void tst_SendoutRun::timeLeft_data() {
    QTest::addColumn<double>("startFraction");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<QString>("text"); // empty: not known yet
    QTest::newRow("nothing read yet") << 0.0 << 0.0 << 10.0 << "";
    QTest::newRow("only the header read") << 0.1 << 0.1 << 10.0 << "";
    QTest::newRow("no time passed") << 0.0 << 0.5 << 0.0 << "";
    QTest::newRow("half in half a minute") << 0.0 << 0.5 << 30.0 << "Less than a minute left";
    QTest::newRow("exactly a minute") << 0.0 << 0.5 << 60.0 << "About 1 minute left";
    QTest::newRow("minutes round up") << 0.0 << 0.5 << 61.0 << "About 2 minutes left";
    // 0.25 read in 100 s leaves 0.5 for 200 s; counting the header it would
    // look like 100 s.
    QTest::newRow("the header is not pace") << 0.25 << 0.5 << 100.0 << "About 4 minutes left";
    QTest::newRow("whole hours") << 0.0 << 0.5 << 7200.0 << "About 2 hours left";
    QTest::newRow("an hour and a minute") << 0.0 << 0.5 << 3660.0 << "About 1 hour 1 minute left";
    QTest::newRow("hours and minutes") << 0.0 << 0.5 << 7380.0 << "About 2 hours 3 minutes left";
    QTest::newRow("all read") << 0.0 << 1.0 << 500.0 << "Less than a minute left";
}

void tst_SendoutRun::timeLeft() {
    QFETCH(double, startFraction);
    QFETCH(double, fraction);
    QFETCH(double, elapsed);
    QFETCH(QString, text);
    const ProgressEstimate estimate(1000.0, startFraction);
    const std::optional<double> left = estimate.secondsLeft(fraction, 1000.0 + elapsed);
    QCOMPARE(left ? ProgressEstimate::TimeLeftText(*left) : QString(), text);
}

void tst_SendoutRun::progressFollowsTheBytesRead() {
    TestHome home;
    SendoutMailbox mailbox;
    // A 22-byte header, ten rows of 25 bytes and fifteen of 28: 692 bytes.
    const QByteArray header = "FirstName;EMail;Code\r\n";
    const QString path = writeFile(home, header + validRows(25));
    RecordingUi ui;
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    ui.onYield = [&](int) {
        clock.now += 100.0;
    };
    SendoutRun run(ui, clock, measures);
    QCOMPARE(run.run(textSetup(mailbox, path, true)), SendoutRun::Outcome::Completed);

    // After ten rows 250 of the 670 data bytes took 100 s: 168 s are left.
    // After twenty, 530 bytes took 200 s: 53 s are left.
    const QList<std::pair<double, QString>> expected{
        {272.0 / 692.0, QStringLiteral("About 3 minutes left")},
        {552.0 / 692.0, QStringLiteral("Less than a minute left")}};
    QCOMPARE(ui.progress.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(ui.progress[i].first, expected[i].first);
        QCOMPARE(ui.progress[i].second, expected[i].second);
    }
    // The statistics text is the same as without progress.
    QVERIFY(ui.captions.contains(SendoutStatistics::Running(10, 0, 100.0)));
}

// The trial's sample of a row is the mail the sendout queues for that row:
// the same recipients, text and files, fallbacks and roles included.
void tst_SendoutRun::trialShowsTheLetterTheSendoutQueues_data() {
    QTest::addColumn<QString>("subject"); // empty: the draft as prepared
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("subjects"); // of the rows' mails, when given
    QTest::newRow("placeholders, fallbacks and roles") << QString() << QString() << QStringList();
    // Blocks nested and in both subject and body, chosen by an empty cell,
    // a value compared without regard to letter case, and a negation.
    QTest::newRow("conditional text")
        << "[IF Copy]Offer[ELSE]Note[END IF] for [FirstName|friend]"
        << "<p>Dear [IF FirstName][FirstName][ELSE]customer[END IF],</p>"
           "[IF Code=a]<p>Code A[IF NOT Blind], no audit[END IF].</p>[ELSE]<p>Code [Code]</p>"
           "[END IF]"
        << QStringList{"Offer for Ann", "Note for friend", "Offer for Zoë"};
}

void tst_SendoutRun::trialShowsTheLetterTheSendoutQueues() {
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QStringList, subjects);
    TestHome home;
    SendoutMailbox mailbox;
    prepareTrialDraft(home, mailbox);
    if (QTest::currentTestFailed())
        return;
    if (!subject.isEmpty()) {
        auto draft = mailbox.ns->GetItemFromID(mailbox.draftId);
        draft->setSubject(subject);
        draft->setHTMLBody(body);
        draft->Save();
    }
    const QStringList columns{"FirstName", "EMail", "Files", "Copy", "Blind", "Reply", "Code"};
    const QList<QStringList> rows{{"Ann", "ann@example.org", "files/inv1.pdf", "boss@example.org",
                                   "", "desk@example.org", "A"},
                                  {"", "bob@example.org", "", "", "audit@example.org", "", "B"},
                                  {"Zoë", "zoe@bücher.example", "files/inv1.pdf ; files/empty.txt",
                                   "team@example.org; boss@example.org", "", "", "[FirstName]"}};
    QStringList lines;
    for (const QStringList& row : rows)
        lines << row.join(QLatin1Char('\t'));
    const QString path = writeFile(home, (lines.join("\r\n") + "\r\n").toUtf8());
    const ReceiverSourceSettings settings =
        ReceiverSourceSettings::textFile(path, "\r\n", "\t", false);

    SendoutRun::Setup setup = textSetup(mailbox, path, false);
    setup.columnNames = columns;
    setup.roles = {3, 4, 5, 6};
    setup.attachmentFolder = home.path();
    setup.source = std::make_unique<TextFileRecordSource>(settings);
    setup.sourceSettings = settings;
    setup.record = dynamic_cast<SendoutRecording&>(*mailbox.app).newSendoutRecord();
    RecordingUi ui;
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    SendoutRun run(ui, clock, measures);
    QCOMPARE(run.run(std::move(setup)), SendoutRun::Outcome::Completed);
    QCOMPARE(mailbox.count(olFolderOutbox), int(rows.size()));

    const PreviewTable preview = trialPreview(columns, rows);
    // What the item window shows of the trial's copy.
    QStringList shown;
    MailDisplay::ItemOverride viewer([&shown](MailItem& item, bool) { shown = fieldsOf(item); });
    for (int row = 1; row <= rows.size(); ++row) {
        TrialSendout::Request request;
        request.application = mailbox.app.get();
        request.entryId = mailbox.draftId;
        request.preview = preview;
        request.attachmentFolder = home.path();
        // The draw that lands on this row.
        request.draw = [&] {
            return double(row) / double(rows.size() + 1);
        };
        QCOMPARE(TrialSendout::run(request), TrialSendout::Outcome::Shown);
        QCOMPARE(shown, fieldsOf(*mailbox.item(olFolderOutbox, row)));
        // The row picked by its number shows the same letter.
        shown.clear();
        QCOMPARE(TrialSendout::showRow(request, rows.at(row - 1)), TrialSendout::Outcome::Shown);
        QCOMPARE(shown, fieldsOf(*mailbox.item(olFolderOutbox, row)));
    }
    if (!subjects.isEmpty()) {
        for (int row = 1; row <= rows.size(); ++row)
            QCOMPARE(mailbox.item(olFolderOutbox, row)->Subject(), subjects.at(row - 1));
        QCOMPARE(mailbox.item(olFolderOutbox, 1)->HTMLBody(),
                 QStringLiteral("<p>Dear Ann,</p><p>Code A, no audit.</p>"));
        QCOMPARE(mailbox.item(olFolderOutbox, 2)->HTMLBody(),
                 QStringLiteral("<p>Dear customer,</p><p>Code B</p>"));
        return;
    }
    // What the rows made of the draft, as sent.
    QCOMPARE(mailbox.item(olFolderOutbox, 2)->Subject(), QStringLiteral("Offer for friend"));
    QCOMPARE(mailbox.item(olFolderOutbox, 1)->CC(),
             QStringLiteral("Keeper <keeper@example.org>; boss@example.org"));
    QCOMPARE(mailbox.item(olFolderOutbox, 3)->Attachments(),
             (QStringList{"terms.txt", "inv1.pdf", "empty.txt"}));
    QCOMPARE(mailbox.item(olFolderOutbox, 3)->HTMLBody(),
             QStringLiteral("<p>Dear Zoë, code [FirstName].</p>"));
}

void tst_SendoutRun::fileChangedBetweenRowsThatNameIt_data() {
    QTest::addColumn<bool>("oneGroup");
    QTest::newRow("rows in groups of their own") << false;
    QTest::newRow("rows in one group") << true;
}

// A file that changes between two rows that name it is read again for the
// later row, so each mail carries the content its row was read with. In one
// group the earlier row's content is gone when the group is written: that
// row is skipped with the reason, the later goes with the new content.
void tst_SendoutRun::fileChangedBetweenRowsThatNameIt() {
    QFETCH(bool, oneGroup);
    TestHome home;
    SendoutMailbox mailbox;
    const QString path = writeReceiverFile(home, "version 1", QStringLiteral("terms.txt"));
    const auto rowOf = [](int number) {
        SendoutRecord::Row row;
        row.number = number;
        row.address = QStringLiteral("r%1@example.org").arg(number);
        row.cells = {QStringLiteral("Name%1").arg(number), row.address};
        row.cellsHash = SendoutRecord::cellsHash(row.cells);
        return row;
    };
    const auto letterOf = [&](const SendoutRecord::Row& row) {
        Letter letter;
        letter.to = RecipientRule::read(row.address);
        letter.subject = QStringLiteral("Terms");
        letter.htmlBody = QStringLiteral("<p>The terms.</p>");
        LetterFile file;
        file.fileName = QStringLiteral("terms.txt");
        file.path = path;
        file.size = QFileInfo(path).size();
        letter.attachments = {file};
        return letter;
    };
    SendoutRecord::Work work;
    work.source = home.file(QStringLiteral("receivers.txt"));
    work.columns = {QStringLiteral("Name"), QStringLiteral("EMail")};
    work.emailColumn = 2;
    work.draftEntryId = mailbox.draftId;
    work.draftSubject = SendoutMailbox::kDraftSubject;
    work.draftHash = SendoutRecord::draftHash(work.draftSubject, SendoutMailbox::kDraftBody);
    const std::unique_ptr<SendoutRecord> record =
        dynamic_cast<SendoutRecording&>(*mailbox.app).newSendoutRecord();
    record->begin(work, false);

    qint64 failed = 0;
    record->queue(letterOf(rowOf(1)), rowOf(1));
    if (!oneGroup)
        failed += record->writeGroup();
    // The same size; the modification time tells of the change.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("version 2") == 9);
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                 QFileDevice::FileModificationTime));
    }
    record->queue(letterOf(rowOf(2)), rowOf(2));
    failed += record->writeGroup();
    record->end(SendoutRecord::Ending::Completed, 2, 0);
    QCOMPARE(failed, oneGroup ? 1 : 0);

    const auto hashOf = [](const QByteArray& content) {
        return QString::fromLatin1(
            QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    };
    auto store = MailStore::open(MailStore::defaultPath());
    const QList<StoredItem> outbox = store->items().inFolder(olFolderOutbox);
    QCOMPARE(outbox.size(), oneGroup ? 1 : 2);
    if (!oneGroup)
        QCOMPARE(outbox.first().attachments.value(0).contentHash, hashOf("version 1"));
    QCOMPARE(outbox.last().attachments.value(0).contentHash, hashOf("version 2"));
    QCOMPARE(outbox.last().to, RecipientRule::read(rowOf(2).address));
    const QList<SendoutRowEntry> rows =
        store->ledger().sendoutRows(store->ledger().sendouts().last().id);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].state,
             oneGroup ? SendoutRowEntry::State::SkippedSend : SendoutRowEntry::State::Queued);
    if (oneGroup)
        QVERIFY2(rows[0].reply.contains(QStringLiteral("terms.txt")), qPrintable(rows[0].reply));
    QCOMPARE(rows[1].state, SendoutRowEntry::State::Queued);
}

// A draft whose blocks cannot be used is refused before anything is read
// or recorded, with what is wrong and where.
void tst_SendoutRun::draftWithFaultyBlocksDoesNotStart() {
    TestHome home;
    SendoutMailbox mailbox;
    auto draft = mailbox.ns->GetItemFromID(mailbox.draftId);
    draft->setHTMLBody(QStringLiteral("<p>[IF Code]Hi [FirstName]</p>"));
    draft->Save();
    const QString path = writeFile(home, validRows(3));
    RecordingUi ui;
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    SendoutRun run(ui, clock, measures);
    SendoutRun::Setup setup = textSetup(mailbox, path, false);
    setup.record = dynamic_cast<SendoutRecording&>(*mailbox.app).newSendoutRecord();
    QCOMPARE(run.run(std::move(setup)), SendoutRun::Outcome::Failed);
    QCOMPARE(ui.messages.size(), 1);
    QVERIFY2(ui.messages.first().contains(
                 QStringLiteral("HTML body, line 1, column 4: [IF Code] has no [END IF].")),
             qPrintable(ui.messages.first()));
    QCOMPARE(mailbox.count(olFolderOutbox), 0);
    auto store = MailStore::open(MailStore::defaultPath());
    QVERIFY(store);
    QCOMPARE(store->ledger().sendouts().size(), 0);
}

// The rows are queued and recorded at once; their mails wait in the Outbox
// until the start, which the record keeps.
void tst_SendoutRun::startLaterQueuesMailsThatWait() {
    TestHome home;
    SendoutMailbox mailbox;
    const QString path = writeFile(home, validRows(3));
    RecordingUi ui;
    FakeClock clock;
    SequenceMeasures measures({0.0}, {1e9});
    SendoutRun run(ui, clock, measures);
    SendoutRun::Setup setup = textSetup(mailbox, path, false);
    setup.record = dynamic_cast<SendoutRecording&>(*mailbox.app).newSendoutRecord();
    const QDateTime startAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    setup.startAt = startAt;
    QCOMPARE(run.run(std::move(setup)), SendoutRun::Outcome::Completed);
    QCOMPARE(ui.messages, QStringList{SendoutRun::kSucceeded +
                                      SendoutRun::waitingText(startAt, QLocale::system())});
    QCOMPARE(mailbox.count(olFolderOutbox), 3);

    auto store = MailStore::open(MailStore::defaultPath());
    QVERIFY(store);
    const QList<SendoutEntry> sendouts = store->ledger().sendouts();
    QCOMPARE(sendouts.size(), 1);
    QCOMPARE(sendouts.first().startAt.toSecsSinceEpoch(), startAt.toSecsSinceEpoch());
    QCOMPARE(sendouts.first().waiting, 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(store->items().itemAt(olFolderOutbox, i)->nextAttempt.toSecsSinceEpoch(),
                 startAt.toSecsSinceEpoch());
    const OutboxState outbox = store->items().outboxState();
    QCOMPARE(outbox.scheduled, 3);
    QCOMPARE(store->nextDue(QDateTime::currentDateTimeUtc(), {}), std::nullopt);
    QVERIFY(store->nextDue(startAt, {}).has_value());

    // Without a record the mail application cannot hold them.
    RecordingUi plainUi;
    SendoutRun plain(plainUi, clock, measures);
    SendoutRun::Setup unrecorded = textSetup(mailbox, path, false);
    unrecorded.startAt = startAt;
    QCOMPARE(plain.run(std::move(unrecorded)), SendoutRun::Outcome::Failed);
    QCOMPARE(plainUi.messages, QStringList{SendoutRun::kStartLaterFailed});
    QCOMPARE(mailbox.count(olFolderOutbox), 3);
}

QTEST_MAIN(tst_SendoutRun)
#include "tst_SendoutRun.moc"
