// The check of all rows over a generated text source: every row names an
// attachment (one of a few files beside the source) and a copy address, and
// every hundredth row repeats an address. Prints rows per second, what the
// check found, and the peak resident memory of the process.
//
//   bench_RowCheck [rows]

#include "sendout/RowCheck.h"
#include "source/ReceiverSourceSettings.h"
#include "source/TextFileRecordSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200000;
    QTemporaryDir dir;
    for (int i = 0; i < 10; ++i) {
        QFile file(dir.filePath(QStringLiteral("invoice%1.pdf").arg(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(100000, 'x')) != 100000)
            return 1;
    }
    const QString path = dir.filePath(QStringLiteral("receivers.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("FirstName\tEMail\tInvoice\tCopy\r\n");
        for (qint64 i = 0; i < rows; ++i) {
            const qint64 address = i % 100 == 99 ? i - 1 : i;
            file.write(
                QStringLiteral("Name%1\tr%2@example.org\tinvoice%3.pdf\tboss%3@example.org\r\n")
                    .arg(i)
                    .arg(address)
                    .arg(i % 10)
                    .toUtf8());
        }
    }

    RowCheck::Setup setup;
    setup.columnNames = {"FirstName", "EMail", "Invoice", "Copy"};
    setup.emailColumn = 2;
    setup.roles.attachments = 3;
    setup.roles.cc = 4;
    setup.attachmentFolder = dir.path();
    setup.subject = QStringLiteral("Your invoice, [FirstName|customer]");
    setup.htmlBody = QStringLiteral("<p>Dear [FirstName], please find your invoice attached.</p>");
    RowCheck check(setup);
    TextFileRecordSource source(ReceiverSourceSettings::textFile(path, "\r\n", "\t", true));
    QElapsedTimer timer;
    timer.start();
    const RowCheck::Outcome outcome = check.readAll(
        source, [](const QString&) {}, [] { return false; });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("outcome %d, %lld rows in %.2f s: %.0f rows/s; %lld findings kept, %lld left out; "
                "%s\npeak resident memory %ld MB\n",
                int(outcome), static_cast<long long>(check.rowCount()), seconds,
                double(check.rowCount()) / seconds, static_cast<long long>(check.findings().size()),
                static_cast<long long>(check.findingsLeftOut()), qPrintable(check.totalText()),
                usage.ru_maxrss / 1024);
    return outcome == RowCheck::Outcome::Completed ? 0 : 1;
}
