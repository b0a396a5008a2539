#include "TestHome.h"

#include "platform/hive/RegistryStore.h"
#include "platform/hive/WinReg.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

// The registry functions over real hive files in a fresh folder.
class tst_WinReg : public QObject {
    Q_OBJECT

private:
    static HKEY create(const char* path, std::int32_t* outcome = nullptr) {
        HKEY key = 0;
        const std::int32_t rc = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, "", 0, KEY_ALL_ACCESS,
                                                nullptr, &key, nullptr);
        if (outcome)
            *outcome = rc;
        return key;
    }

    static std::int32_t setText(HKEY key, const char* name, const QByteArray& text) {
        const QByteArray data = text + '\0';
        return RegSetValueExA(key, name, 0, REG_SZ,
                              reinterpret_cast<const unsigned char*>(data.constData()),
                              static_cast<std::uint32_t>(data.size()));
    }

    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QString userHive(const TestHome& home) {
        return home.registryDir() + QStringLiteral("/HKEY_CURRENT_USER.reg");
    }

private slots:
    void createQuerySetAndEnumerate() {
        TestHome home;
        HKEY key = 0;
        QCOMPARE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\App", 0, KEY_READ, &key),
                 ERROR_FILE_NOT_FOUND);

        std::uint32_t disposition = 0;
        QCOMPARE(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\App\\", 0, "", 0, KEY_ALL_ACCESS,
                                 nullptr, &key, &disposition),
                 ERROR_SUCCESS);
        QCOMPARE(disposition, REG_CREATED_NEW_KEY);
        QCOMPARE(setText(key, "Path", "C:\\a.pst"), ERROR_SUCCESS);
        QCOMPARE(RegCloseKey(key), ERROR_SUCCESS);
        QCOMPARE(RegCloseKey(key), ERROR_INVALID_HANDLE);

        // Keys and value names ignore letter case and keep the case they got.
        QCOMPARE(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\APP", 0, "", 0, KEY_ALL_ACCESS,
                                 nullptr, &key, &disposition),
                 ERROR_SUCCESS);
        QCOMPARE(disposition, REG_OPENED_EXISTING_KEY);
        std::uint32_t type = 0, size = 0;
        unsigned char small[4];
        QCOMPARE(RegQueryValueExA(key, "path", nullptr, &type, small, &size), ERROR_MORE_DATA);
        QCOMPARE(type, REG_SZ);
        QCOMPARE(size, 9u);
        char data[9];
        QCOMPARE(RegQueryValueExA(key, "PATH", nullptr, nullptr,
                                  reinterpret_cast<unsigned char*>(data), &size),
                 ERROR_SUCCESS);
        QCOMPARE(QByteArray(data, 9), QByteArray("C:\\a.pst\0", 9));
        QCOMPARE(RegQueryValueExA(key, "other", nullptr, &type, small, &size),
                 ERROR_FILE_NOT_FOUND);
        RegCloseKey(key);

        for (const char* sub :
             {"Software\\App\\zeta", "Software\\App\\Alpha", "Software\\App\\beta"})
            RegCloseKey(create(sub));
        QVERIFY(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\app", 0, KEY_ENUMERATE_SUB_KEYS,
                              &key) == ERROR_SUCCESS);
        QStringList names;
        char name[32];
        std::uint32_t index = 0;
        while (RegEnumKeyA(key, index++, name, sizeof name) == ERROR_SUCCESS)
            names.append(QString::fromUtf8(name));
        QCOMPARE(names, (QStringList{"Alpha", "beta", "zeta"}));
        QCOMPARE(RegEnumKeyA(key, 3, name, sizeof name), ERROR_NO_MORE_ITEMS);
        QCOMPARE(RegEnumKeyA(key, 0, name, 5), ERROR_MORE_DATA); // "Alpha" and its terminator
        // The handle was opened for listing only.
        QCOMPARE(setText(key, "x", "y"), ERROR_ACCESS_DENIED);
        RegCloseKey(key);

        // What a person reads in the file.
        const QByteArray text = readFile(userHive(home));
        QVERIFY(text.contains("[HKEY_CURRENT_USER\\Software\\App]\n\"Path\"=\"C:\\\\a.pst\"\n"));
    }

    void keyPaths_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("outcome");
        QTest::newRow("trailing backslash") << QByteArray("Software\\A\\") << ERROR_SUCCESS;
        QTest::newRow("empty part") << QByteArray("Software\\\\A") << ERROR_BAD_PATHNAME;
        QTest::newRow("leading backslash") << QByteArray("\\Software") << ERROR_BAD_PATHNAME;
        QTest::newRow("only backslash") << QByteArray("\\") << ERROR_BAD_PATHNAME;
        QTest::newRow("255 characters") << QByteArray(255, 'k') << ERROR_SUCCESS;
        QTest::newRow("256 characters") << QByteArray(256, 'k') << ERROR_INVALID_PARAMETER;
        QTest::newRow("line break") << QByteArray("a\nb") << ERROR_INVALID_PARAMETER;
    }

    void keyPaths() {
        QFETCH(QByteArray, path);
        QFETCH(int, outcome);
        TestHome home;
        std::int32_t rc = 0;
        const HKEY key = create(path.constData(), &rc);
        QCOMPARE(rc, outcome);
        if (rc == ERROR_SUCCESS) {
            RegCloseKey(key);
            // What was created reads back through the same path.
            HKEY again = 0;
            QCOMPARE(RegOpenKeyExA(HKEY_CURRENT_USER, path.constData(), 0, KEY_READ, &again),
                     ERROR_SUCCESS);
            RegCloseKey(again);
        }
    }

    void filesAreTheUsersAlone() {
        TestHome home;
        RegCloseKey(create("Software\\A"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(home.registryDir()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        QCOMPARE(::stat(QFile::encodeName(userHive(home)).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    // A file that does not parse is never written over; reads find nothing.
    void brokenFileIsLeftAlone_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0garbage", 18);
        QTest::newRow("truncated")
            << QByteArray("Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=hex:01,\\");
    }

    void brokenFileIsLeftAlone() {
        QFETCH(QByteArray, bytes);
        TestHome home;
        writeFile(userHive(home), bytes);
        HKEY key = 0;
        QCOMPARE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A", 0, KEY_READ, &key), ERROR_BADDB);
        std::int32_t rc = 0;
        create("Software\\B", &rc);
        QCOMPARE(rc, ERROR_BADDB);
        QCOMPARE(readFile(userHive(home)), bytes);
        QVERIFY(RegistryStore::instance().problem().contains(QStringLiteral("does not parse")));
        // Other roots go on working.
        QCOMPARE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\B", 0, "", 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                 ERROR_SUCCESS);
        RegCloseKey(key);
    }

    void readOnlyFileIsNotReplaced() {
        // The owner's write bit is honoured even for a user who could write
        // anyway (root), so a file made read-only stays as it is.
        TestHome home;
        const HKEY key = create("Software\\A");
        QCOMPARE(setText(key, "v", "1"), ERROR_SUCCESS);
        const QByteArray before = readFile(userHive(home));
        QVERIFY(QFile::setPermissions(userHive(home), QFile::ReadOwner));
        QCOMPARE(setText(key, "v", "2"), ERROR_ACCESS_DENIED);
        RegCloseKey(key);
        QCOMPARE(readFile(userHive(home)), before);
    }

    void severalMegabytesRoundTrip() {
        TestHome home;
        const HKEY key = create("Software\\Big");
        QByteArray big(6 * 1024 * 1024, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i % 251);
        QCOMPARE(RegSetValueExA(key, "blob", 0, REG_BINARY,
                                reinterpret_cast<const unsigned char*>(big.constData()),
                                static_cast<std::uint32_t>(big.size())),
                 ERROR_SUCCESS);
        RegCloseKey(key);
        // Drop what this process remembers: read the file as another copy would.
        QFile::copy(userHive(home), userHive(home) + QStringLiteral(".copy"));
        QFile::remove(userHive(home));
        QFile::rename(userHive(home) + QStringLiteral(".copy"), userHive(home));
        HKEY read = 0;
        QCOMPARE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Big", 0, KEY_READ, &read),
                 ERROR_SUCCESS);
        QByteArray back(big.size(), '\0');
        auto size = static_cast<std::uint32_t>(back.size());
        QCOMPARE(RegQueryValueExA(read, "blob", nullptr, nullptr,
                                  reinterpret_cast<unsigned char*>(back.data()), &size),
                 ERROR_SUCCESS);
        RegCloseKey(read);
        QVERIFY(back == big);
    }

    // Two running copies writing at once each keep all their values.
    void concurrentWritersKeepTheirValues() {
        TestHome home;
        const int count = 150;
        QProcess first, second;
        first.start(QStringLiteral(REGISTRY_WRITER),
                    {QStringLiteral("first"), QString::number(count)});
        second.start(QStringLiteral(REGISTRY_WRITER),
                     {QStringLiteral("second"), QString::number(count)});
        QVERIFY(first.waitForFinished(120000));
        QVERIFY(second.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);

        HKEY key = 0;
        QCOMPARE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_READ, &key),
                 ERROR_SUCCESS);
        std::uint32_t values = 0;
        QCOMPARE(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  &values, nullptr, nullptr, nullptr, nullptr),
                 ERROR_SUCCESS);
        QCOMPARE(values, 2u * count);
        RegCloseKey(key);
        // No temporary file is left behind.
        QCOMPARE(QDir(home.registryDir()).entryList(QDir::Files, QDir::Name),
                 (QStringList{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
    }

    void expandEnvironmentStrings_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("expanded");
        QTest::newRow("known") << QByteArray("%LL_TEST_DIR%\\a.pst") << QByteArray("/t m p\\a.pst");
        QTest::newRow("any case") << QByteArray("%ll_test_dir%") << QByteArray("/t m p");
        QTest::newRow("unknown") << QByteArray("%LL_NO_SUCH%x") << QByteArray("%LL_NO_SUCH%x");
        QTest::newRow("unknown then known")
            << QByteArray("%LL_NO_SUCH%LL_TEST_DIR%") << QByteArray("%LL_NO_SUCH/t m p");
        QTest::newRow("double sign") << QByteArray("a%%b") << QByteArray("a%%b");
        QTest::newRow("single sign") << QByteArray("50%") << QByteArray("50%");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
    }

    void expandEnvironmentStrings() {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, expanded);
        qputenv("LL_TEST_DIR", "/t m p");
        const std::uint32_t needed = ExpandEnvironmentStringsA(source.constData(), nullptr, 0);
        QCOMPARE(needed, static_cast<std::uint32_t>(expanded.size() + 1));
        QByteArray buffer(static_cast<qsizetype>(needed), '\x7f');
        QCOMPARE(ExpandEnvironmentStringsA(source.constData(), buffer.data(), needed), needed);
        QCOMPARE(buffer, expanded + '\0');
        qunsetenv("LL_TEST_DIR");
    }
};

QTEST_GUILESS_MAIN(tst_WinReg)
#include "tst_WinReg.moc"
