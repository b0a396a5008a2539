// The sendout with attachments, run as the wizard's Finish runs it (on its
// own thread, the window thread handling its events): rows whose attachment
// column names one of a few large files. Its rate in attachment bytes per
// second (rows per second times the bytes attached to each row) is set
// against `openssl dgst -sha256` over the same files, in alternating rounds
// of the same run; also prints the longest gap between two turns of the
// window thread's event loop during each sendout.
//
//   bench_SendoutAttachments [rows] [files] [megabytes per file] [rounds]
//
// Defaults: 300 rows, 30 files of 8 MB, 3 rounds. Each sendout goes into an
// emptied mailbox; delivery is off, so every mail stays in the Outbox.

#include "bench/common/WizardSendout.h"
#include "letter/Outlook.h"
#include "letter/SendoutRecord.h"
#include "mailbox/MailboxMeasures.h"
#include "platform/component/CreateObject.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/store/MailStore.h"
#include "sendout/SendoutRun.h"
#include "source/TextFileRecordSource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class RoomyMeasures : public MailboxMeasures {
public:
    double GetMailboxSize() const override { return 0; }
    double GetMailboxFreeSpace() const override { return 1e12; }
};

const QStringList kColumns = {"Name", "EMail", "File"};

// Files of random bytes, so that nothing about their content is cheap.
QStringList writeFiles(const QString& folder, int count, qint64 bytes) {
    QStringList paths;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/file%1.bin").arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::exit(2);
        for (qint64 written = 0; written < bytes; written += block.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                                  block.size() / 4);
            file.write(block.constData(), std::min<qint64>(block.size(), bytes - written));
        }
        paths << path;
    }
    return paths;
}

void writeReceivers(const QString& csv, int rows, const QStringList& files) {
    QFile file(csv);
    if (!file.open(QIODevice::WriteOnly))
        std::exit(2);
    for (int i = 0; i < rows; ++i)
        file.write(QStringLiteral("Reader %1;reader%1@example.org;%2\r\n")
                       .arg(i)
                       .arg(files[i % files.size()])
                       .toUtf8());
}

void emptyMailbox() {
    auto store = MailStore::open(MailStore::defaultPath());
    store->items().emptyFolder(outlook::olFolderOutbox);
    store->items().emptyFolder(outlook::olFolderDrafts);
    store->compact();
}

// Rows per second of one sendout, and the longest gap of the window thread.
bench::WizardSendoutResult sendout(const QString& csv) {
    auto outlook = CreateObjectAs<outlook::Application>("Outlook.Application");
    auto draft =
        outlook->GetNamespace("MAPI")->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    draft->setSubject(QStringLiteral("Your file, [Name]"));
    draft->setHTMLBody(QStringLiteral("<p>Dear [Name], your file is attached.</p>"));
    draft->Save();

    SendoutRun::Setup setup;
    setup.outlook = outlook;
    setup.draftEntryId = draft->EntryID();
    setup.sourceSettings = ReceiverSourceSettings::textFile(csv, "\r\n", ";", false);
    setup.source = std::make_unique<TextFileRecordSource>(setup.sourceSettings);
    setup.columnNames = kColumns;
    setup.emailColumn = 2;
    setup.roles.attachments = 3;
    setup.record = dynamic_cast<SendoutRecording&>(*outlook).newSendoutRecord();
    draft.reset();
    outlook.reset();
    RoomyMeasures measures;
    bench::WizardSendoutResult result = bench::runAsTheWizard(std::move(setup), measures);
    if (result.messages != QStringList{SendoutRun::kSucceeded})
        std::fprintf(stderr, "the sendout said: %s\n", qPrintable(result.messages.join(" / ")));
    return result;
}

// Seconds `openssl dgst -sha256` takes over the files.
double opensslSeconds(const QStringList& files) {
    QProcess openssl;
    QElapsedTimer timer;
    timer.start();
    openssl.start(QStringLiteral("openssl"), QStringList{"dgst", "-sha256"} + files);
    if (!openssl.waitForFinished(-1) || openssl.exitCode() != 0) {
        std::fprintf(stderr, "openssl dgst failed\n");
        std::exit(2);
    }
    return timer.nsecsElapsed() / 1e9;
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
    const int rows = argc > 1 ? std::atoi(argv[1]) : 300;
    const int fileCount = argc > 2 ? std::atoi(argv[2]) : 30;
    const qint64 fileBytes = (argc > 3 ? std::atoll(argv[3]) : 8) << 20;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;

    const QStringList files = writeFiles(home.path(), fileCount, fileBytes);
    const QString csv = home.filePath("receivers.csv");
    writeReceivers(csv, rows, files);

    MailComponentOptions options;
    options.deliver = false;
    RegisterMailComponent(options);

    std::vector<double> ratios, gaps, rates;
    for (int round = 0; round < rounds; ++round) {
        double sendoutBytesPerSecond = 0, opensslBytesPerSecond = 0, gap = 0, rowsPerSecond = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0) {
                emptyMailbox();
                const bench::WizardSendoutResult result = sendout(csv);
                rowsPerSecond = rows / result.seconds;
                sendoutBytesPerSecond = rowsPerSecond * double(fileBytes);
                gap = result.longestGapMs;
            } else {
                opensslBytesPerSecond = double(fileBytes) * fileCount / opensslSeconds(files);
            }
        }
        ratios.push_back(sendoutBytesPerSecond / opensslBytesPerSecond);
        gaps.push_back(gap);
        rates.push_back(rowsPerSecond);
        std::printf("round %d: sendout %.1f rows/s (%.0f MB/s of attachments), openssl dgst "
                    "-sha256 %.0f MB/s, ratio %.3f; longest gap of the window thread %.1f ms\n",
                    round + 1, rowsPerSecond, sendoutBytesPerSecond / 1e6,
                    opensslBytesPerSecond / 1e6, sendoutBytesPerSecond / opensslBytesPerSecond,
                    gap);
        std::fflush(stdout);
    }
    std::printf("%d rows, %d files of %lld bytes\n", rows, fileCount, fileBytes);
    bench::printSpread("sendout with attachments, rows/s", rates);
    bench::printSpread("sendout bytes/s against openssl dgst -sha256, ratio", ratios);
    bench::printSpread("longest gap of the window thread's event loop, ms", gaps);
    return 0;
}
