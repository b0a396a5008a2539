// The sendout into the Outbox, run as the wizard's Finish runs it (on its
// own thread, the window thread handling its events), against a plain SQLite
// insert loop of the same merged items that commits every 100 rows with the
// mailbox's durability (synchronous FULL), both measured in this run; prints
// rows per second, the ratio, the longest gap between two turns of the
// window thread's event loop, and the peak resident memory of the process.
//
//   bench_SendoutRun [rows] [draftBytes]
//
// BENCH_ROUNDS=n (default 3) rounds of the sendout and the grouped loop, in
// alternating order, each sendout into an emptied mailbox: the ratio of each
// round with their mean and spread. The sendout keeps its record in the
// mailbox. With BENCH_RECORD_PAIRS=n it then runs n pairs of sendouts on the
// calling thread, one with the record and one without, in alternating order,
// each into an emptied Outbox, and prints the ratio of each pair with their
// mean and spread.
//
// Delivery is off during the run, so every merged mail stays in the Outbox.
// With BENCH_DELIVER=1 the Outbox is then delivered by the program's own
// delivery worker to Postfix's smtp-sink on 127.0.0.1, next to smtp-source
// sending as many messages of the same size over one connection (-s 1 -d).

#include "address/RecipientRule.h"
#include "bench/common/OutboxDelivery.h"
#include "bench/common/PostfixTools.h"
#include "bench/common/WizardSendout.h"
#include "letter/MergeRow.h"
#include "letter/Outlook.h"
#include "letter/SendoutRecord.h"
#include "mailbox/MailboxMeasures.h"
#include "platform/component/CreateObject.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/delivery/MimeMessageBuilder.h"
#include "sendout/SendoutRun.h"
#include "sendout/SendoutUi.h"
#include "sendout/SteadyClock.h"
#include "source/TextFileRecordSource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <vector>

namespace {

class QuietUi : public SendoutUi {
public:
    void setCaption(const QString&) override {}
    void processEvents() override {}
    bool escPressed() const override { return false; }
    void clearEsc() override {}
    bool askStop() override { return false; }
    ContinueAnswer askContinue() override { return ContinueAnswer::StartAgain; }
    void critical(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void information(const QString&) override {}
    void completed() override {}
};

class RoomyMeasures : public MailboxMeasures {
public:
    double GetMailboxSize() const override { return 0; }
    double GetMailboxFreeSpace() const override { return 1e12; }
};

const QString kSubject = QStringLiteral("Offer for [C0] [C1]");
QString g_body;

const QStringList kColumns = {"C0", "C1", "EMail", "C3", "C4", "C5", "C6", "C7", "C8", "C9"};

QString draftBody(int bytes) {
    QString body = QStringLiteral("<html><body>");
    int column = 0;
    while (body.size() < bytes) {
        body += QStringLiteral("<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit. ");
        if (column < kColumns.size() && body.size() > bytes * column / kColumns.size())
            body += QLatin1Char('[') + kColumns[column++] + QLatin1Char(']');
        body += QStringLiteral("</p>");
    }
    return body + QStringLiteral("</body></html>");
}

QList<QStringList> makeRows(int count) {
    QList<QStringList> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        QStringList row;
        for (int c = 0; c < kColumns.size(); ++c)
            row << (c == 2 ? QStringLiteral("reader%1@example.org").arg(i)
                           : QStringLiteral("value%1-%2").arg(c).arg(i));
        rows << row;
    }
    return rows;
}

// Sends every row of the file into the Outbox as the wizard does; gives
// rows per second and the longest gap of the window thread's event loop.
std::pair<double, double> wizardSendout(const QString& csv, int rows) {
    auto outlook = CreateObjectAs<outlook::Application>("Outlook.Application");
    auto draft =
        outlook->GetNamespace("MAPI")->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    draft->setSubject(kSubject);
    draft->setHTMLBody(g_body);
    draft->Save();

    SendoutRun::Setup setup;
    setup.outlook = outlook;
    setup.draftEntryId = draft->EntryID();
    setup.sourceSettings = ReceiverSourceSettings::textFile(csv, "\r\n", ";", false);
    setup.source = std::make_unique<TextFileRecordSource>(setup.sourceSettings);
    setup.columnNames = kColumns;
    setup.emailColumn = 3;
    setup.record = dynamic_cast<SendoutRecording&>(*outlook).newSendoutRecord();
    draft.reset();
    outlook.reset();
    RoomyMeasures measures;
    const bench::WizardSendoutResult result = bench::runAsTheWizard(std::move(setup), measures);
    if (result.messages != QStringList{SendoutRun::kSucceeded})
        std::fprintf(stderr, "the sendout said: %s\n", qPrintable(result.messages.join(" / ")));
    return {rows / result.seconds, result.longestGapMs};
}

// Sends every row of the file into the Outbox on this thread; gives rows per
// second and the number of mails sent.
double timedSendout(const QString& csv, bool withRecord, qint64* sent = nullptr) {
    auto outlook = CreateObjectAs<outlook::Application>("Outlook.Application");
    auto draft =
        outlook->GetNamespace("MAPI")->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    draft->setSubject(kSubject);
    draft->setHTMLBody(g_body);
    draft->Save();

    SendoutRun::Setup setup;
    setup.outlook = outlook;
    setup.draftEntryId = draft->EntryID();
    setup.sourceSettings = ReceiverSourceSettings::textFile(csv, "\r\n", ";", false);
    setup.source = std::make_unique<TextFileRecordSource>(setup.sourceSettings);
    setup.columnNames = kColumns;
    setup.emailColumn = 3;
    if (withRecord)
        setup.record = dynamic_cast<SendoutRecording&>(*outlook).newSendoutRecord();
    draft.reset();

    QuietUi ui;
    SteadyClock clock;
    RoomyMeasures measures;
    SendoutRun run(ui, clock, measures);
    QElapsedTimer timer;
    timer.start();
    run.run(std::move(setup));
    const double rate = run.lngSent / (timer.nsecsElapsed() / 1e9);
    if (sent)
        *sent = run.lngSent;
    return rate;
}

// Empties the Outbox and the record between two timed sendouts, so each
// starts from the same mailbox.
void emptyMailbox() {
    auto store = MailStore::open(MailStore::defaultPath());
    store->items().emptyFolder(outlook::olFolderOutbox);
    store->items().emptyFolder(outlook::olFolderDrafts);
    sqlite3* db = nullptr;
    sqlite3_open(MailStore::defaultPath().toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "DELETE FROM sendout_rows; DELETE FROM sendouts", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    store->compact();
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Inserts the merged items into a WAL database with the given durability
// (the mailbox syncs every commit: FULL), committing every `group` items.
// Only the inserts are timed: the merge is done beforehand for each item,
// outside the clock.
double sqliteBaseline(const QString& path, const QString& subject, const QString& body,
                      const QList<QStringList>& rows, const char* synchronous, int group = 1) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    const QByteArray setup = QByteArray("PRAGMA journal_mode=WAL; PRAGMA synchronous=") +
                             synchronous +
                             "; CREATE TABLE items(folder INTEGER, recipients TEXT, subject TEXT, "
                             "body TEXT)";
    sqlite3_exec(db, setup.constData(), nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO items VALUES (4, ?, ?, ?)", -1, &insert, nullptr);
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    int inGroup = 0;
    for (const QStringList& row : rows) {
        const QByteArray to = row[2].toUtf8();
        const QByteArray s = MergeText(subject, kColumns, row).toUtf8();
        const QByteArray b = MergeText(body, kColumns, row).toUtf8();
        timer.start();
        if (group > 1 && inGroup == 0)
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(insert, 1, to.constData(), int(to.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, s.constData(), int(s.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert); // without a group, one transaction per item, as every Send is
        sqlite3_reset(insert);
        if (group > 1 && ++inGroup == group) {
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            inGroup = 0;
        }
        nanoseconds += timer.nsecsElapsed();
    }
    if (inGroup > 0) {
        timer.start();
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        nanoseconds += timer.nsecsElapsed();
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return rows.size() / (nanoseconds / 1e9);
}

// Rounds of the sendout as the wizard runs it and the plain loop that
// commits every 100 rows, in alternating order.
void measureAgainstGroupedLoop(const QString& csv, const QString& folder, int rows, int rounds) {
    const QList<QStringList> values = makeRows(rows);
    std::vector<double> ratios, gaps;
    for (int round = 0; round < rounds; ++round) {
        double sendout = 0, loop = 0, gap = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0) {
                emptyMailbox();
                std::tie(sendout, gap) = wizardSendout(csv, rows);
            } else {
                const QString path = folder + QStringLiteral("/grouped.db");
                for (const char* suffix : {"", "-wal", "-shm"})
                    QFile::remove(path + QLatin1String(suffix));
                loop = sqliteBaseline(path, kSubject, g_body, values, "FULL", 100);
            }
        }
        ratios.push_back(sendout / loop);
        gaps.push_back(gap);
        std::printf("round %d: sendout %.0f rows/s, loop committing every 100 rows %.0f rows/s, "
                    "ratio %.3f; longest gap of the window thread %.1f ms\n",
                    round + 1, sendout, loop, sendout / loop, gap);
    }
    bench::printSpread("sendout against the loop committing every 100 rows, ratio", ratios);
    bench::printSpread("longest gap of the window thread's event loop, ms", gaps);
}

// The receiver file: rows of kColumns values, the third an address.
void writeReceivers(const QString& csv, int rows) {
    QFile file(csv);
    file.open(QIODevice::WriteOnly);
    for (int i = 0; i < rows; ++i) {
        QStringList row;
        for (int c = 0; c < kColumns.size(); ++c)
            row << (c == 2 ? QStringLiteral("reader%1@example.org").arg(i)
                           : QStringLiteral("value%1-%2").arg(c).arg(i));
        file.write(row.join(';').toUtf8() + "\r\n");
    }
}

// The record's cost: pairs of runs with and without it, alternating which goes first.
void measureRecordCost(const QString& csv, int pairs) {
    QList<double> ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        double with = 0, without = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool record = (pair + turn) % 2 == 0;
            emptyMailbox();
            (record ? with : without) = timedSendout(csv, record);
        }
        ratios << with / without;
        std::printf("pair %d: with the record %.0f rows/s, without %.0f rows/s, ratio %.3f\n",
                    pair + 1, with, without, with / without);
    }
    if (ratios.isEmpty())
        return;
    double mean = 0;
    for (double r : ratios)
        mean += r;
    mean /= ratios.size();
    double variance = 0;
    for (double r : ratios)
        variance += (r - mean) * (r - mean);
    const double spread = ratios.size() > 1 ? std::sqrt(variance / (ratios.size() - 1)) : 0;
    std::printf("record cost: ratio with/without over %d pairs: mean %.3f, standard "
                "deviation %.3f, min %.3f, max %.3f\n",
                int(ratios.size()), mean, spread, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
}

struct DeliveryRates {
    double delivery = 0; // messages/s from the Outbox to smtp-sink
    double source = 0;   // messages/s of smtp-source to the same sink
    qint64 messageBytes = 0;
};

// Delivers the Outbox the sendout filled to smtp-sink, and measures
// smtp-source against it; 2 without the Postfix tools, 1 when the sink does
// not start.
int measureDelivery(int rows, DeliveryRates& rates) {
    if (!bench::havePostfixTools())
        return 2;
    bench::SmtpSink sink;
    if (!sink.isUp())
        return 1;
    const QStringList first = makeRows(1).constFirst();
    Letter sample;
    sample.messageId = QStringLiteral("0123456789abcdef0123456789abcdef@example.org");
    sample.to = RecipientRule::read(first[2]);
    sample.subject = MergeText(kSubject, kColumns, first);
    sample.htmlBody = MergeText(g_body, kColumns, first);
    rates.messageBytes = MimeMessageBuilder::build(
                             sample, RecipientRule::mailbox(QStringLiteral("Bench Sender"),
                                                            QStringLiteral("sender@example.org")))
                             .size();
    rates.delivery =
        bench::deliverOutbox(MailStore::defaultPath(), bench::sinkAccount(sink.port()));
    rates.source = sink.sourceRate(rows, rates.messageBytes);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("LETTERLOOM_REGISTRY_DIR", (home.path() + "/registry").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int draftBytes = argc > 2 ? std::atoi(argv[2]) : 8192;

    const QString subject = kSubject;
    g_body = draftBody(draftBytes);
    const QString& body = g_body;

    const QString csv = home.filePath("receivers.csv");
    writeReceivers(csv, rows);

    MailComponentOptions options;
    options.deliver = false;
    RegisterMailComponent(options);

    const auto [sendoutRate, sendoutGap] = wizardSendout(csv, rows);
    const qint64 sent =
        MailStore::open(MailStore::defaultPath())->items().count(outlook::olFolderOutbox);
    const long sendoutPeak = peakKilobytes();

    measureRecordCost(csv, qEnvironmentVariableIntValue("BENCH_RECORD_PAIRS"));

    DeliveryRates delivery;
    if (qEnvironmentVariableIntValue("BENCH_DELIVER") == 1) {
        if (const int failed = measureDelivery(rows, delivery))
            return failed;
    }

    if (qEnvironmentVariableIsEmpty("BENCH_SKIP_BASELINE")) {
        const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS")
                               ? qEnvironmentVariableIntValue("BENCH_ROUNDS")
                               : 3;
        measureAgainstGroupedLoop(csv, home.path(), rows, rounds);
    }

    double baselineRate = 0, relaxedRate = 0;
    if (qEnvironmentVariableIsEmpty("BENCH_SKIP_BASELINE")) {
        const QList<QStringList> values = makeRows(rows);
        baselineRate = sqliteBaseline(home.filePath("baseline.db"), subject, body, values, "FULL");
        relaxedRate = sqliteBaseline(home.filePath("relaxed.db"), subject, body, values, "NORMAL");
    }

    std::printf("rows %d, draft %lld bytes\n", rows, qint64(body.size()));
    std::printf("sendout into the Outbox, with its record: %.0f rows/s (%lld sent); longest gap "
                "of the window thread's event loop %.1f ms\n",
                sendoutRate, sent, sendoutGap);
    std::printf("peak resident memory after the sendout: %ld KB\n", sendoutPeak);
    if (delivery.delivery > 0 && delivery.source > 0)
        std::printf("delivery of the Outbox to smtp-sink: %.0f messages/s of %lld bytes; "
                    "smtp-source -s 1 -d: %.0f/s; ratio %.2f\n",
                    delivery.delivery, delivery.messageBytes, delivery.source,
                    delivery.delivery / delivery.source);
    if (baselineRate > 0) {
        std::printf("plain SQLite insert loop, a commit per row, synchronous FULL as the "
                    "mailbox: %.0f rows/s; ratio %.2f\n",
                    baselineRate, sendoutRate / baselineRate);
        std::printf("plain SQLite insert loop, a commit per row, synchronous NORMAL: %.0f rows/s; "
                    "ratio %.2f\n",
                    relaxedRate, sendoutRate / relaxedRate);
    }
    return 0;
}
