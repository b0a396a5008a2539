// Memory and mailbox size of a sendout with attachments.
//
// 1. Own file per row: queues `rows` mails, each with its own 1 MB file (made
//    just before and removed just after it is queued), then delivers them to
//    Postfix's smtp-sink through the delivery worker. Prints the peak resident
//    memory of each tenth of the queueing and of the delivery: flat when the
//    files are read, stored and encoded in pieces.
// 2. One file on every row: queues `rows` mails with the same 2 MB file and
//    prints how much the mailbox grew, next to the same mails without it.
//
//   bench_AttachmentMemory [rows (10000)] [own|shared|both]

#include "address/RecipientRule.h"
#include "bench/common/OutboxDelivery.h"
#include "bench/common/PostfixTools.h"
#include "letter/Outlook.h"
#include "platform/mail/store/MailStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Peak resident memory since the last reset, in MB.
double peakMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

qint64 mailboxBytes(const QString& path) {
    qint64 total = 0;
    for (const char* suffix : {"", "-wal"})
        total += QFileInfo(path + QLatin1String(suffix)).size();
    return total;
}

bool writeFile(const QString& path, qint64 size, quint32 seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qint64 done = 0; done < size; done += block.size()) {
        for (char& c : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        file.write(block.constData(), std::min<qint64>(block.size(), size - done));
    }
    return true;
}

StoredItem letter(int row) {
    StoredItem item;
    item.to = RecipientRule::read(QStringLiteral("reader%1@example.org").arg(row));
    item.subject = QStringLiteral("Your invoice %1").arg(row);
    item.htmlBody =
        QStringLiteral("<p>Dear reader %1,</p><p>your invoice is attached.</p>").arg(row);
    return item;
}

void ownFilePerRow(int rows, const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("own.pst"));
    auto store = MailStore::open(path);
    std::printf("own 1 MB file per row, %d rows\n  queueing: peak RSS per tenth (MB):", rows);
    QElapsedTimer timer;
    timer.start();
    resetPeak();
    for (int row = 0; row < rows; ++row) {
        const QString file = dir.filePath(QStringLiteral("invoice-%1.pdf").arg(row));
        writeFile(file, 1024 * 1024, quint32(row));
        StoredItem item = letter(row);
        LetterFile attachment;
        attachment.fileName = QFileInfo(file).fileName();
        attachment.path = file;
        item.attachments = {attachment};
        store->items().saveAndMove(item, outlook::olFolderOutbox);
        QFile::remove(file);
        if ((row + 1) % std::max(1, rows / 10) == 0) {
            std::printf(" %.0f", peakMb());
            std::fflush(stdout);
            resetPeak();
        }
    }
    std::printf("\n  queued in %.1f s, mailbox %.0f MB\n", timer.elapsed() / 1000.0,
                mailboxBytes(path) / 1048576.0);

    bench::SmtpSink sink;
    if (!bench::havePostfixTools() || !sink.isUp()) {
        std::printf("  delivery skipped: smtp-sink is not available\n");
        return;
    }
    resetPeak();
    timer.restart();
    const double rate = bench::deliverOutbox(path, bench::sinkAccount(sink.port()));
    std::printf("  delivered %d mails at %.0f/s, peak RSS during delivery %.0f MB\n", rows, rate,
                peakMb());
}

void sameFileOnEveryRow(int rows, const QTemporaryDir& dir) {
    const QString brochure = dir.filePath(QStringLiteral("brochure.pdf"));
    writeFile(brochure, 2 * 1024 * 1024, 7);
    qint64 growth[2] = {};
    for (int withFile = 0; withFile < 2; ++withFile) {
        const QString path = dir.filePath(QStringLiteral("shared-%1.pst").arg(withFile));
        auto store = MailStore::open(path);
        store->compact();
        const qint64 before = mailboxBytes(path);
        for (int row = 0; row < rows; ++row) {
            StoredItem item = letter(row);
            if (withFile) {
                LetterFile attachment;
                attachment.fileName = QStringLiteral("brochure.pdf");
                attachment.path = brochure;
                item.attachments = {attachment};
            }
            store->items().saveAndMove(item, outlook::olFolderOutbox);
        }
        store->compact();
        growth[withFile] = mailboxBytes(path) - before;
    }
    std::printf("same 2 MB file on %d rows: mailbox grew %.1f MB (the same mails without the "
                "file: %.1f MB; difference %.1f MB)\n",
                rows, growth[1] / 1048576.0, growth[0] / 1048576.0,
                (growth[1] - growth[0]) / 1048576.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray("both");
    QTemporaryDir dir;
    if (mode == "own" || mode == "both")
        ownFilePerRow(rows, dir);
    if (mode == "shared" || mode == "both")
        sameFileOnEveryRow(rows, dir);
    return 0;
}
