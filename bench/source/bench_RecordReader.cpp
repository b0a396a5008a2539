// Reads a generated file of 100-byte rows with RecordReader and compares the
// rate with a plain 64 KB-block read and a byte-at-a-time read of the same
// file in the same run; then times the text preview on a small and the large
// file. Usage: bench_RecordReader [megabytes=1024] [folder=temp]
#include "source/RecordReader.h"
#include "source/TextPreview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// 100-byte rows: a name, an address and a filler, cut by ";" and ended by CRLF.
bool writeFile(const QString& path, qint64 bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    for (int i = 0; block.size() + 100 <= 1024 * 1000; ++i) {
        QByteArray row = "Name " + QByteArray::number(i % 100000).rightJustified(5, '0') + ";user" +
                         QByteArray::number(i % 100000) + "@example.org;";
        row += QByteArray(98 - row.size(), 'x') + "\r\n";
        block += row;
    }
    for (qint64 written = 0; written < bytes; written += block.size()) {
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

// Wall time and this thread's processor time (user and system). The machine
// may be shared, so the processor time gives the steadier ratios.
struct Timer {
    QElapsedTimer wall;
    double cpuStart = cpuNow();
    Timer() { wall.start(); }
    static double cpuNow() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
};

struct Took {
    double wall = 0;
    double cpu = 0;
};

Took took(const Timer& timer) {
    return {double(timer.wall.nsecsElapsed()) / 1e9, Timer::cpuNow() - timer.cpuStart};
}

qint64 fileSize(const QString& path) {
    return QFile(path).size();
}

// Plain 64 KB-block read; gives the seconds taken.
Took blockRead(const QString& path, qint64 limit = -1) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    std::vector<char> buffer(64 * 1024);
    Timer timer;
    qint64 total = 0;
    volatile unsigned char sink = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
        sink = sink + static_cast<unsigned char>(buffer[0]);
        total += got;
        if (limit >= 0 && total >= limit)
            break;
    }
    const Took t = took(timer);
    ::close(fd);
    return t;
}

// One read call per byte, the way the row reader would run without a buffer.
Took byteRead(const QString& path, qint64 limit) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    Timer timer;
    char c;
    qint64 total = 0;
    while (total < limit && ::read(fd, &c, 1) == 1)
        ++total;
    const Took t = took(timer);
    ::close(fd);
    return t;
}

enum class Cells { Views, Bytes, Text };

Took readerRead(const QString& path, Cells cells, qint64* rows) {
    RecordReader reader;
    if (!reader.open(path))
        return {-1, -1};
    Timer timer;
    qint64 count = 0;
    while (!reader.atEnd()) {
        switch (cells) {
        case Cells::Views:
            reader.readRecordViews(";", "\r\n");
            break;
        case Cells::Bytes:
            reader.readRawRecord(";", "\r\n");
            break;
        case Cells::Text:
            reader.ReadRecord(";", "\r\n");
            break;
        }
        ++count;
    }
    *rows = count;
    return took(timer);
}

double previewTime(const QString& path) {
    std::vector<double> runs;
    for (int i = 0; i < 21; ++i) {
        Timer timer;
        const TextPreview::Result result = TextPreview::load(ReceiverSourceSettings::textFile(
            path, QStringLiteral("\r\n"), QStringLiteral(";"), false));
        runs.push_back(took(timer).wall);
        if (result.rows.size() != TextPreview::kMaxRows)
            return -1;
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + "/bench-XXXXXX"
                               : QDir::tempPath() + "/bench-XXXXXX");
    const QString large = dir.filePath("large.csv");
    const QString small = dir.filePath("small.csv");
    if (!dir.isValid() || !writeFile(large, megabytes * kMiB) || !writeFile(small, kMiB)) {
        std::fprintf(stderr, "cannot write the test files\n");
        return 1;
    }
    const double mib = double(fileSize(large)) / kMiB;
    std::printf("file: %.0f MiB of 100-byte rows\n", mib);

    blockRead(large); // warms the page cache for every reader alike
    const Took block = blockRead(large);
    qint64 rows = 0;
    const Took views = readerRead(large, Cells::Views, &rows);
    const Took bytes = readerRead(large, Cells::Bytes, &rows);
    const Took text = readerRead(large, Cells::Text, &rows);
    const qint64 byteLimit = std::min<qint64>(fileSize(large), 4 * kMiB);
    const double byteMib = double(byteLimit) / kMiB;
    const Took perByte = byteRead(large, byteLimit);

    std::printf("%-34s %12s %12s %14s\n", "", "MiB/s wall", "MiB/s cpu", "ratio (cpu)");
    auto line = [&](const char* what, double size, const Took& t) {
        std::printf("%-34s %12.1f %12.1f %14.3f\n", what, size / t.wall, size / t.cpu,
                    (size / t.cpu) / (mib / block.cpu));
    };
    line("64 KB-block read (baseline)", mib, block);
    line("ReadRecordViews (cell views)", mib, views);
    line("ReadRawRecord (byte cells)", mib, bytes);
    line("ReadRecord (decoded text cells)", mib, text);
    line("one read() per byte (first 4 MiB)", byteMib, perByte);
    std::printf("ReadRecordViews vs one read() per byte (cpu): %.0fx\n",
                (mib / views.cpu) / (byteMib / perByte.cpu));
    std::printf("rows read: %lld\n", rows);

    const double previewSmall = previewTime(small);
    const double previewLarge = previewTime(large);
    std::printf("preview (11 rows at most), median of 21: 1 MiB file %.1f us, %.0f MiB file "
                "%.1f us, ratio %.2f\n",
                previewSmall * 1e6, mib, previewLarge * 1e6, previewLarge / previewSmall);
    return 0;
}
