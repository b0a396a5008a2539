// Reading a large .xlsx receiver list: the time to the preview's first ten
// rows, the time of a full read of the sheet and the peak memory of it,
// against xlsx2csv converting the same file in the same run. Rounds
// alternate the order of the three; each figure is given as the mean and
// the spread (lowest to highest) over the rounds, in wall time and in
// processor time (steadier on a shared machine).
//
//   bench_Workbook [rows (200000)] [rounds (5)]
#include "source/ReceiverSourceSettings.h"
#include "source/SheetPreview.h"
#include "source/workbook/Workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kXlsx2csv = "/usr/bin/xlsx2csv";

// Ten columns as a list of receivers has them: numbers, names that repeat,
// an address and a phone number of each row's own, a date, an amount, a
// truth value. libxlsxwriter keeps the texts as shared strings, as
// spreadsheet programs do.
bool writeWorkbook(const QString& path, int rows) {
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    if (!book)
        return false;
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Receivers");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    const char* header[] = {"Id",     "FirstName", "LastName", "EMail",  "City",
                            "Joined", "Amount",    "Phone",    "Member", "Note"};
    for (int c = 0; c < 10; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), header[c], nullptr);
    const char* cities[] = {"Oslo", "Bergen", "Zürich", "Lyon", "Porto", "Graz", "Gent", "Turku"};
    const char* firsts[] = {"Anna", "Bo", "Chen", "Dara", "Eve", "Finn", "Gro", "Hal", "Ida"};
    char text[64];
    for (int r = 1; r <= rows; ++r) {
        const lxw_row_t row = lxw_row_t(r);
        worksheet_write_number(sheet, row, 0, r, nullptr);
        worksheet_write_string(sheet, row, 1, firsts[r % 9], nullptr);
        std::snprintf(text, sizeof text, "Last%d", r % 5000);
        worksheet_write_string(sheet, row, 2, text, nullptr);
        std::snprintf(text, sizeof text, "reader%d@example.org", r);
        worksheet_write_string(sheet, row, 3, text, nullptr);
        worksheet_write_string(sheet, row, 4, cities[r % 8], nullptr);
        worksheet_write_number(sheet, row, 5, 43831 + r % 1000, date);
        worksheet_write_number(sheet, row, 6, (r * 7919 % 100000) / 100.0, nullptr);
        std::snprintf(text, sizeof text, "+47 %08d", r);
        worksheet_write_string(sheet, row, 7, text, nullptr);
        worksheet_write_boolean(sheet, row, 8, r % 3 == 0, nullptr);
        std::snprintf(text, sizeof text, "n%d", r % 97);
        worksheet_write_string(sheet, row, 9, text, nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

// Writes the workbook in a child process, so that the memory libxlsxwriter
// holds while it writes is not counted in this process's peak.
bool writeWorkbookApart(const QString& path, int rows) {
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(writeWorkbook(path, rows) ? 0 : 1);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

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

struct Took {
    double wall = 0;
    double cpu = 0;
    double peak = 0; // MB
};

Took fullRead(const QString& path, qint64* rows) {
    resetPeak();
    QElapsedTimer wall;
    wall.start();
    const double cpu = cpuNow();
    qint64 count = 0;
    {
        const std::unique_ptr<Workbook> book = Workbook::open(path);
        const std::unique_ptr<SheetReader> sheet = book->readSheet(QString());
        QStringList row;
        while (sheet->next(row))
            ++count;
    }
    *rows = count;
    return {double(wall.nsecsElapsed()) / 1e9, cpuNow() - cpu, peakMb()};
}

Took preview(const QString& path) {
    QElapsedTimer wall;
    wall.start();
    const double cpu = cpuNow();
    const SheetPreview::Result result =
        SheetPreview::load(ReceiverSourceSettings::spreadsheet(path, QString(), true));
    if (result.rows.size() != SheetPreview::kMaxRows)
        std::fprintf(stderr, "the preview read %lld rows\n", qint64(result.rows.size()));
    return {double(wall.nsecsElapsed()) / 1e9, cpuNow() - cpu, 0};
}

// xlsx2csv converting the file to CSV (written to /dev/null), with the
// processor time and peak memory of its process.
Took xlsx2csv(const QString& path) {
    QElapsedTimer wall;
    wall.start();
    const QByteArray file = QFile::encodeName(path);
    const pid_t child = fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl("/usr/bin/python3", "python3", kXlsx2csv, file.constData(),
                static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "xlsx2csv failed\n");
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return {double(wall.nsecsElapsed()) / 1e9, cpu, double(usage.ru_maxrss) / 1024};
}

struct Series {
    std::vector<double> values;
    double mean() const {
        double sum = 0;
        for (const double v : values)
            sum += v;
        return values.empty() ? 0 : sum / double(values.size());
    }
    double low() const { return *std::min_element(values.begin(), values.end()); }
    double high() const { return *std::max_element(values.begin(), values.end()); }
};

void print(const char* what, const Series& series, const char* unit) {
    std::printf("  %-34s mean %9.3f %s  (spread %.3f .. %.3f)\n", what, series.mean(), unit,
                series.low(), series.high());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (::access(kXlsx2csv, X_OK) != 0) {
        std::fprintf(stderr, "xlsx2csv comes with the package xlsx2csv: apt-get install "
                             "xlsx2csv\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("receivers.xlsx"));
    if (!writeWorkbookApart(path, rows)) {
        std::fprintf(stderr, "cannot write the workbook\n");
        return 1;
    }
    std::printf("workbook: %d rows of 10 columns, %.1f MB\n", rows,
                double(QFile(path).size()) / 1e6);

    Series readWall, readCpu, readPeak, otherWall, otherCpu, otherPeak, previewWall, previewCpu;
    Series speedWall, speedCpu, previewShare;
    qint64 read = 0;
    for (int round = 0; round < rounds; ++round) {
        Took full, other, first;
        // Alternating order, so neither side always meets a warm or a cold
        // cache first.
        if (round % 2 == 0) {
            full = fullRead(path, &read);
            other = xlsx2csv(path);
            first = preview(path);
        } else {
            first = preview(path);
            other = xlsx2csv(path);
            full = fullRead(path, &read);
        }
        readWall.values.push_back(full.wall);
        readCpu.values.push_back(full.cpu);
        readPeak.values.push_back(full.peak);
        otherWall.values.push_back(other.wall);
        otherCpu.values.push_back(other.cpu);
        otherPeak.values.push_back(other.peak);
        previewWall.values.push_back(first.wall);
        previewCpu.values.push_back(first.cpu);
        speedWall.values.push_back(other.wall / full.wall);
        speedCpu.values.push_back(other.cpu / full.cpu);
        previewShare.values.push_back(first.wall / full.wall);
    }
    std::printf("rows read: %lld; %d rounds\n", read, rounds);
    print("full read, wall", readWall, "s");
    print("full read, processor", readCpu, "s");
    print("full read, peak memory", readPeak, "MB");
    print("xlsx2csv, wall", otherWall, "s");
    print("xlsx2csv, processor", otherCpu, "s");
    print("xlsx2csv, peak memory", otherPeak, "MB");
    print("preview (10 rows), wall", previewWall, "s");
    print("preview (10 rows), processor", previewCpu, "s");
    std::printf("ratios (goal: full read 10x faster, preview under 0.1 of it, peak under "
                "100 MB):\n");
    print("xlsx2csv / full read, wall", speedWall, "x");
    print("xlsx2csv / full read, processor", speedCpu, "x");
    print("preview / full read, wall", previewShare, "");
    return 0;
}
