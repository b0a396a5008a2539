#include "TestHome.h"

#include "platform/hive/WinReg.h"
#include "registry/RegistryError.h"
#include "registry/clsRegistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <functional>

// clsRegistry over a real registry folder.
class tst_clsRegistry : public QObject {
    Q_OBJECT

private:
    static constexpr auto kUser = static_cast<std::int32_t>(HKEY_CURRENT_USER);

    static clsRegistry addressed(const QString& section, const QString& value, std::uint32_t type) {
        clsRegistry registry;
        registry.setClassKey(kUser);
        registry.setSectionKey(section);
        registry.setValueKey(value);
        registry.setValueType(static_cast<std::int32_t>(type));
        return registry;
    }

    // Stores raw bytes with a type, as another program would have.
    static void storeRaw(const char* section, const char* value, std::uint32_t type,
                         const QByteArray& data) {
        HKEY key = 0;
        QCOMPARE(RegCreateKeyExA(HKEY_CURRENT_USER, section, 0, "", 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr),
                 ERROR_SUCCESS);
        QCOMPARE(RegSetValueExA(key, value, 0, type,
                                reinterpret_cast<const unsigned char*>(data.constData()),
                                static_cast<std::uint32_t>(data.size())),
                 ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static std::pair<std::uint32_t, QByteArray> storedRaw(const char* section, const char* value) {
        HKEY key = 0;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, section, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return {};
        std::uint32_t type = 0, size = 0;
        RegQueryValueExA(key, value, nullptr, &type, nullptr, &size);
        QByteArray data(static_cast<qsizetype>(size), '\0');
        RegQueryValueExA(key, value, nullptr, nullptr,
                         reinterpret_cast<unsigned char*>(data.data()), &size);
        RegCloseKey(key);
        return {type, data};
    }

    static RegistryError raised(const std::function<void()>& call) {
        try {
            call();
        } catch (const RegistryError& error) {
            return error;
        }
        return RegistryError(0, QStringLiteral("nothing raised"));
    }

private slots:
    void readsByStoredType_data() {
        QTest::addColumn<uint>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("text") << uint(REG_SZ) << QByteArray("C:\\a.pst\0", 9)
                              << QVariant(QStringLiteral("C:\\a.pst"));
        QTest::newRow("big-endian dword")
            << uint(REG_DWORD_BIG_ENDIAN) << QByteArray("\x00\x00\x01\x00", 4) << QVariant(256);
        QTest::newRow("dword") << uint(REG_DWORD) << QByteArray("\xff\xff\xff\xff", 4)
                               << QVariant(-1);
        QTest::newRow("multi-string") << uint(REG_MULTI_SZ) << QByteArray("a\0b\0\0", 5)
                                      << QVariant(QString::fromUtf8("a\0b\0", 4));
        QTest::newRow("binary") << uint(REG_BINARY) << QByteArray("\x01\x00\x02", 3)
                                << QVariant(QByteArray("\x01\x00\x02", 3));
        QTest::newRow("link") << uint(REG_LINK) << QByteArray("ab", 2)
                              << QVariant(QByteArray("ab", 2));
        QTest::newRow("empty text") << uint(REG_SZ) << QByteArray() << QVariant(QString());
        QTest::newRow("utf-8 text") << uint(REG_SZ) << QByteArray("Caf\xc3\xa9\0", 6)
                                    << QVariant(QStringLiteral("Caf\u00e9"));
    }

    void readsByStoredType() {
        QFETCH(uint, type);
        QFETCH(QByteArray, data);
        QFETCH(QVariant, expected);
        TestHome home;
        storeRaw("Software\\T", "v", type, data);
        // Whatever ValueType says before, the stored type decides and is kept.
        clsRegistry registry =
            addressed(QStringLiteral("Software\\T"), QStringLiteral("v"), REG_BINARY);
        const QVariant value = registry.Value();
        QCOMPARE(value.typeId(), expected.typeId());
        QCOMPARE(value, expected);
        QCOMPARE(registry.ValueType(), static_cast<std::int32_t>(type));
    }

    // Which type a written text is stored with: the %...% rule.
    void writesTextByPercentRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("valueType");
        QTest::addColumn<uint>("storedType");
        QTest::newRow("plain") << QStringLiteral("C:\\a.pst") << uint(REG_SZ) << uint(REG_SZ);
        QTest::newRow("variable") << QStringLiteral("%LL_T%\\a.pst") << uint(REG_SZ)
                                  << uint(REG_EXPAND_SZ);
        QTest::newRow("adjacent signs")
            << QStringLiteral("a%%b") << uint(REG_EXPAND_SZ) << uint(REG_SZ);
        QTest::newRow("one sign") << QStringLiteral("50%") << uint(REG_SZ) << uint(REG_SZ);
        QTest::newRow("one between")
            << QStringLiteral("%x%") << uint(REG_SZ) << uint(REG_EXPAND_SZ);
    }

    void writesTextByPercentRule() {
        QFETCH(QString, text);
        QFETCH(uint, valueType);
        QFETCH(uint, storedType);
        TestHome home;
        qputenv("LL_T", "/tmp");
        clsRegistry registry =
            addressed(QStringLiteral("Software\\New\\Key"), QStringLiteral("v"), valueType);
        registry.setValue(text);
        const auto [type, data] = storedRaw("Software\\New\\Key", "v");
        QCOMPARE(type, storedType);
        QCOMPARE(data, text.toUtf8() + '\0');

        registry.setValueType(static_cast<std::int32_t>(REG_NONE));
        QString expected = text;
        if (storedType == REG_EXPAND_SZ)
            expected.replace(QStringLiteral("%LL_T%"), QStringLiteral("/tmp"));
        QCOMPARE(registry.Value().toString(), expected);
        QCOMPARE(registry.ValueType(), static_cast<std::int32_t>(storedType));
        qunsetenv("LL_T");
    }

    void writesNumbersAndBytes() {
        TestHome home;
        clsRegistry registry =
            addressed(QStringLiteral("Software\\N"), QStringLiteral("d"), REG_DWORD_BIG_ENDIAN);
        registry.setValue(QVariant::fromValue<short>(-2));
        QCOMPARE(storedRaw("Software\\N", "d"),
                 std::make_pair(REG_DWORD, QByteArray("\xfe\xff\xff\xff", 4)));
        // A non-integer is neither stored nor reported.
        registry.setValue(QStringLiteral("12"));
        registry.setValue(1.5);
        QCOMPARE(storedRaw("Software\\N", "d").second, QByteArray("\xfe\xff\xff\xff", 4));

        registry.setValueKey(QStringLiteral("b"));
        registry.setValueType(static_cast<std::int32_t>(REG_BINARY));
        registry.setValue(QByteArray("\x00\x01\x02", 3));
        QCOMPARE(storedRaw("Software\\N", "b"),
                 std::make_pair(REG_BINARY, QByteArray("\x00\x01\x02", 3)));
        const RegistryError notBytes = raised([&] { registry.setValue(QStringLiteral("x")); });
        QCOMPARE(notBytes.number(), 26001);
        QCOMPARE(notBytes.description(), QString());
    }

    void missingReadsGiveDefault() {
        TestHome home;
        storeRaw("Software\\Present", "other", REG_SZ, QByteArray("x\0", 2));
        clsRegistry registry =
            addressed(QStringLiteral("Software\\Absent"), QStringLiteral("v"), REG_SZ);
        QCOMPARE(registry.Value(), QVariant());
        QVERIFY(!registry.Value().isValid());
        registry.setDefault(QStringLiteral("fallback"));
        QCOMPARE(registry.Value(), QVariant(QStringLiteral("fallback")));
        registry.setSectionKey(QStringLiteral("Software\\Present"));
        QCOMPARE(registry.Value(), QVariant(QStringLiteral("fallback")));
        QCOMPARE(registry.ValueType(), static_cast<std::int32_t>(REG_SZ));
        QVERIFY(!QFile::exists(home.registryDir() + "/HKEY_LOCAL_MACHINE.reg"));
    }

    void enumeratesSections() {
        TestHome home;
        clsRegistry registry = addressed(QStringLiteral("Software\\P"), QString(), REG_SZ);
        QStringList sections{QStringLiteral("stale")};
        std::int32_t count = -1;
        QVERIFY(registry.EnumerateSections(sections, count)); // key does not exist
        QCOMPARE(count, 0);
        QVERIFY(sections.isEmpty());
        registry.CreateKey();
        QVERIFY(registry.EnumerateSections(sections, count)); // key without subkeys
        QCOMPARE(count, 0);

        // A 255-character name needs 256 with its terminator: listing ends there.
        const QString longName(255, QLatin1Char('m'));
        for (const QString& name :
             {QStringLiteral("b"), QStringLiteral("A"), longName, QStringLiteral("z")}) {
            registry.setSectionKey(QStringLiteral("Software\\P\\") + name);
            QVERIFY(registry.CreateKey());
        }
        registry.setSectionKey(QStringLiteral("Software\\P\\"));
        QVERIFY(registry.EnumerateSections(sections, count));
        QCOMPARE(count, 2);
        QCOMPARE(sections, (QStringList{"A", "b"}));
    }

    void writeFailuresRaiseErrors() {
        TestHome home;
        clsRegistry registry =
            addressed(QStringLiteral("Software\\\\Bad"), QStringLiteral("v"), REG_SZ);
        const RegistryError create = raised([&] { registry.setValue(QStringLiteral("x")); });
        QCOMPARE(create.number(), 26001);
        QCOMPARE(create.description(),
                 QStringLiteral("Failed to set registry value Key: '-2147483647',Section: "
                                "'Software\\\\Bad',Key: 'v' to value: 'x'"));
        QCOMPARE(create.source(), QCoreApplication::applicationName() + ".cRegistry");
        QCOMPARE(create.source(), QStringLiteral("tst_clsRegistry.cRegistry"));

        const RegistryError key = raised([&] { registry.CreateKey(); });
        QCOMPARE(key.number(), 26001);
        QCOMPARE(key.description(),
                 QStringLiteral("Failed to create registry Key: 'Software\\\\Bad"));

        registry.setSectionKey(QStringLiteral("Software\\Good"));
        registry.setValueType(static_cast<std::int32_t>(REG_LINK));
        const RegistryError type = raised([&] { registry.setValue(7); });
        QCOMPARE(type.number(), static_cast<std::int32_t>(0x800469A9u));
        QCOMPARE(type.number(), -2147194455);
        QCOMPARE(type.description(),
                 QStringLiteral("Failed to set registry value Key: '-2147483647',Section: "
                                "'Software\\Good',Key: 'v' to value: '7'"));
        // Properties keep their values after a failure.
        QCOMPARE(registry.ValueType(), static_cast<std::int32_t>(REG_LINK));
        QCOMPARE(registry.SectionKey(), QStringLiteral("Software\\Good"));
    }

    void unusedMembers() {
        TestHome home;
        clsRegistry registry =
            addressed(QStringLiteral("Software\\U"), QStringLiteral("one"), REG_SZ);
        QVERIFY(!registry.KeyExists());
        registry.setValue(QStringLiteral("1"));
        registry.setValueKey(QStringLiteral("a much longer name"));
        registry.setValue(QStringLiteral("2"));
        QVERIFY(registry.KeyExists());
        QStringList names;
        std::int32_t count = 0;
        QVERIFY(registry.EnumerateValues(names, count));
        QCOMPARE(count, 2);
        QCOMPARE(names, (QStringList{"one", "a much longer name"}));

        QVERIFY(registry.DeleteValue());
        const RegistryError again = raised([&] { registry.DeleteValue(); });
        QCOMPARE(again.description(),
                 QStringLiteral("Failed to delete registry Key: '-2147483647',Section: "
                                "'Software\\U',Key: 'a much longer name"));
        registry.setSectionKey(QStringLiteral("Software\\Nowhere"));
        QCOMPARE(raised([&] { registry.DeleteValue(); }).description(),
                 QStringLiteral("Failed to open key '-2147483647',Section: 'Software\\Nowhere' "
                                "for delete access"));
        QCOMPARE(raised([&] { registry.DeleteKey(); }).description(),
                 QStringLiteral("Failed to delete registry Key: '-2147483647',Section: "
                                "'Software\\Nowhere"));
        registry.setSectionKey(QStringLiteral("Software\\U"));
        QVERIFY(registry.DeleteKey());
        QVERIFY(!registry.KeyExists());
    }

    void fileAssociations() {
        TestHome home;
        clsRegistry registry;
        registry.CreateEXEAssociation(
            QStringLiteral("/opt/ll/letterloom"), QStringLiteral("Letterloom.List"),
            QStringLiteral("Letterloom list"), QStringLiteral("llst"), QStringLiteral("&Open"),
            true, QStringLiteral("&Print"), false, QString(), false, QString(), 0);
        for (auto root : {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE}) {
            const QString prefix =
                root == HKEY_CLASSES_ROOT ? QString() : QStringLiteral("SOFTWARE\\Classes\\");
            clsRegistry reader;
            reader.setClassKey(static_cast<std::int32_t>(root));
            const auto text = [&](const QString& section) {
                reader.setSectionKey(prefix + section);
                return reader.Value().toString();
            };
            QCOMPARE(text(".llst"), QStringLiteral("Letterloom.List"));
            QCOMPARE(text("Letterloom.List"), QStringLiteral("Letterloom list"));
            QCOMPARE(text("Letterloom.List\\shell\\open\\command"),
                     QStringLiteral("\"/opt/ll/letterloom\" \"%1\""));
            QCOMPARE(text("Letterloom.List\\shell\\print\\command"),
                     QStringLiteral("\"/opt/ll/letterloom\" /p \"%1\""));
            QCOMPARE(text("Letterloom.List\\DefaultIcon"), QStringLiteral("/opt/ll/letterloom,0"));
        }

        QCOMPARE(raised([&] {
                     registry.CreateAdditionalEXEAssociations(QStringLiteral("Letterloom.List"),
                                                              {"send", "&Send"});
                 }).description(),
                 QStringLiteral("Invalid parameter list passed to CreateAdditionalEXEAssociations "
                                "- expected Name/Text/Command"));
        QCOMPARE(raised([&] {
                     registry.CreateAdditionalEXEAssociations(QStringLiteral("Nope"),
                                                              {"send", "&Send", "x"});
                 }).description(),
                 QStringLiteral("Error - attempt to create additional associations before class "
                                "defined."));
        registry.CreateAdditionalEXEAssociations(QStringLiteral("Letterloom.List"),
                                                 {"send", "&Send", "ll --send \"%1\""});
        registry.setClassKey(static_cast<std::int32_t>(HKEY_CLASSES_ROOT));
        registry.setSectionKey(QStringLiteral("Letterloom.List\\shell\\send\\command"));
        QCOMPARE(registry.Value().toString(), QStringLiteral("ll --send \"%1\""));
    }
};

QTEST_GUILESS_MAIN(tst_clsRegistry)
#include "tst_clsRegistry.moc"
