// Registry store costs against plain file I/O of the same hive, measured in
// one run: reading a hive that another copy just replaced, writing one value,
// and listing many subkeys through clsRegistry. Prints ratios (lower is
// better); run by hand: bench_registry [keys].
#include "platform/hive/RegistryStore.h"
#include "platform/hive/WinReg.h"
#include "registry/clsRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

double bestOf(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()));
    }
    return best;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Replaces the file with the same bytes, as another running copy would.
void replaceFile(const QString& path) {
    const QByteArray bytes = readAll(path);
    QFile copy(path + ".new");
    copy.open(QIODevice::WriteOnly);
    copy.write(bytes);
    copy.close();
    ::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    QTemporaryDir dir;
    qputenv("LETTERLOOM_REGISTRY_DIR", QFile::encodeName(dir.path()));
    const QString hive = dir.path() + "/HKEY_CURRENT_USER.reg";

    // A hive with many profile-like keys, written straight as text.
    {
        QByteArray text = "Windows Registry Editor Version 5.00\n\n";
        for (int i = 0; i < keys; ++i) {
            text += "[HKEY_CURRENT_USER\\Software\\Bench\\Section " + QByteArray::number(i) +
                    "]\n\"001e6700\"=\"C:\\\\Mail\\\\outlook" + QByteArray::number(i) +
                    ".pst\"\n\"Number\"=dword:0000002a\n\"Bytes\"=hex:01,02,03,04,05,06,07,08\n\n";
        }
        QFile file(hive);
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
    const qint64 hiveSize = QFileInfo(hive).size();

    const double readBaseline = bestOf(10, [&] { (void)readAll(hive); });
    const double readFresh = bestOf(10, [&] {
        replaceFile(hive);
        HKEY key = 0;
        RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Bench\\Section 7", 0, KEY_READ, &key);
        std::uint32_t size = 0;
        RegQueryValueExA(key, "001e6700", nullptr, nullptr, nullptr, &size);
        RegCloseKey(key);
    });
    const double replaceOnly = bestOf(10, [&] { replaceFile(hive); });

    const QByteArray bytes = readAll(hive);
    const double writeBaseline = bestOf(10, [&] {
        const QString temp = hive + ".tmp";
        const int fd =
            ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        (void)!::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
        ::fsync(fd);
        ::close(fd);
        ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(hive).constData());
    });
    int counter = 0;
    const double writeOne = bestOf(10, [&] {
        clsRegistry registry;
        registry.setClassKey(static_cast<std::int32_t>(HKEY_CURRENT_USER));
        registry.setSectionKey("Software\\Bench\\Section 3");
        registry.setValueKey("Counter");
        registry.setValueType(static_cast<std::int32_t>(REG_DWORD));
        registry.setValue(++counter);
    });

    const double listSections = bestOf(5, [&] {
        clsRegistry registry;
        registry.setClassKey(static_cast<std::int32_t>(HKEY_CURRENT_USER));
        registry.setSectionKey("Software\\Bench");
        QStringList names;
        std::int32_t count = 0;
        registry.EnumerateSections(names, count);
        if (count != keys)
            std::fprintf(stderr, "listed %d of %d\n", count, keys);
    });

    std::printf("hive: %d keys, %lld bytes\n", keys, static_cast<long long>(hiveSize));
    std::printf("(best times in microseconds: read file %.0f, replace %.0f, fresh read %.0f, raw "
                "write %.0f, value write %.0f, listing %.0f)\n",
                readBaseline / 1e3, replaceOnly / 1e3, readFresh / 1e3, writeBaseline / 1e3,
                writeOne / 1e3, listSections / 1e3);
    std::printf("read one value after the file was replaced / (replace + read file bytes): %.1fx\n",
                readFresh / (replaceOnly + readBaseline));
    std::printf("write one value (lock, parse, write, fsync, rename) / (write + fsync + rename "
                "of the same bytes): %.1fx\n",
                writeOne / writeBaseline);
    std::printf("list %d subkeys through clsRegistry / read file bytes: %.1fx\n", keys,
                listSections / readBaseline);
    return 0;
}
