#include "platform/hive/RegistryHive.h"

#include <QTest>

// The ".reg" text form of one root: what it reads, what it refuses, and that
// writing and reading again keeps every value byte for byte.
class tst_RegistryHive : public QObject {
    Q_OBJECT

private:
    static const RegistryHive::Value* valueAt(const RegistryHive& hive, const QString& path,
                                              const QString& name) {
        const RegistryHive::Key* key = hive.find(path.split(QLatin1Char('\\')));
        return key ? key->value(name) : nullptr;
    }

    static QByteArray utf16WithBom(const QString& text) {
        QByteArray bytes("\xFF\xFE", 2);
        bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        return bytes;
    }

private slots:
    void readsEveryValueForm() {
        const QByteArray text = "Windows Registry Editor Version 5.00\r\n"
                                "\r\n"
                                "; a comment\r\n"
                                "[HKEY_CURRENT_USER\\Software\\Mixed Case]\r\n"
                                "@=\"unnamed\"\r\n"
                                "\"Text\"=\"C:\\\\Mail\\\\\\\"q\\\".pst\"\r\n"
                                "\"Number\"=dword:0000ff01\r\n"
                                "\"Bytes\"=hex:01,02,\\\r\n"
                                "  03\r\n"
                                "\"Expand\"=hex(2):25,54,25,00\r\n"
                                "\"Big\"=hex(5):00,00,01,00\r\n"
                                "\"Empty\"=hex(0):\r\n"
                                "\"Gone\"=\"x\"\r\n"
                                "\"Gone\"=-\r\n";
        RegistryHive::ParseError error;
        const auto hive = RegistryHive::parse(QStringLiteral("HKEY_CURRENT_USER"), text, &error);
        QVERIFY2(hive, qPrintable(error.message));
        const QString key = QStringLiteral("software\\MIXED CASE");
        QCOMPARE(hive->find({QStringLiteral("Software")})->childNames(),
                 QStringList{QStringLiteral("Mixed Case")});

        const struct {
            const char* name;
            std::uint32_t type;
            QByteArray data;
        } expected[] = {
            {"", 1, QByteArray("unnamed\0", 8)},
            {"text", 1, QByteArray("C:\\Mail\\\"q\".pst\0", 16)},
            {"Number", 4, QByteArray("\x01\xff\x00\x00", 4)},
            {"Bytes", 3, QByteArray("\x01\x02\x03", 3)},
            {"Expand", 2, QByteArray("%T%\0", 4)},
            {"Big", 5, QByteArray("\x00\x00\x01\x00", 4)},
            {"Empty", 0, QByteArray()},
        };
        for (const auto& e : expected) {
            const RegistryHive::Value* value = valueAt(*hive, key, QString::fromLatin1(e.name));
            QVERIFY2(value, e.name);
            QCOMPARE(value->type, e.type);
            QCOMPARE(value->data, e.data);
        }
        QVERIFY(!valueAt(*hive, key, QStringLiteral("Gone")));
    }

    // Registry editors export UTF-16LE with a byte-order mark; there the
    // text-typed hex data is UTF-16 too and comes out in the 8-bit form.
    void readsUtf16Export() {
        const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                            "[HKEY_CURRENT_USER\\Software\\Caf\u00e9]\r\n"
                                            "\"Path\"=\"C:\\\\M\u00e9l\\\\a.pst\"\r\n"
                                            "\"Expand\"=hex(2):25,00,54,00,25,00,00,00\r\n");
        const auto hive =
            RegistryHive::parse(QStringLiteral("HKEY_CURRENT_USER"), utf16WithBom(text));
        QVERIFY(hive);
        const QString key = QStringLiteral("Software\\CAF\u00c9");
        QCOMPARE(valueAt(*hive, key, QStringLiteral("Path"))->data,
                 QStringLiteral("C:\\M\u00e9l\\a.pst").toUtf8() + '\0');
        QCOMPARE(valueAt(*hive, key, QStringLiteral("Expand"))->data, QByteArray("%T%\0", 4));
    }

    void roundTripKeepsBytes() {
        RegistryHive hive(QStringLiteral("HKEY_LOCAL_MACHINE"));
        RegistryHive::Key* key = hive.create({QStringLiteral("A"), QStringLiteral("B]x")});
        hive.create({QStringLiteral("Empty key")});
        QByteArray big(3 * 1024 * 1024 + 1, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i * 7);
        key->setValue(QStringLiteral("quote\"back\\slash"), 1, QByteArray("a\"b\\c\0", 6));
        key->setValue(QStringLiteral("no terminator"), 1, QByteArray("abc"));
        key->setValue(QStringLiteral("inner zero"), 1, QByteArray("a\0b\0", 4));
        key->setValue(QStringLiteral("line break"), 1, QByteArray("a\r\nb\0", 5));
        key->setValue(QStringLiteral("latin1"), 1, QByteArray("caf\xe9\0", 5));
        key->setValue(QStringLiteral("short dword"), 4, QByteArray("\x01\x02", 2));
        key->setValue(QStringLiteral("multi"), 7, QByteArray("a\0b\0\0", 5));
        key->setValue(QStringLiteral("type 0x20"), 0x20, QByteArray("\xff", 1));
        key->setValue(QStringLiteral("big"), 3, big);
        key->setValue(QString(), 4, QByteArray("\x78\x56\x34\x12", 4));

        const QByteArray text = hive.serialize();
        QVERIFY(text.startsWith("Windows Registry Editor Version 5.00\n"));
        QVERIFY(text.contains("@=dword:12345678\n"));
        QVERIFY(text.contains("\"quote\\\"back\\\\slash\"=\"a\\\"b\\\\c\"\n"));

        const auto again = RegistryHive::parse(QStringLiteral("HKEY_LOCAL_MACHINE"), text);
        QVERIFY(again);
        QVERIFY(again->find({QStringLiteral("empty KEY")}));
        const RegistryHive::Key* read = again->find({QStringLiteral("a"), QStringLiteral("b]X")});
        QVERIFY(read);
        QCOMPARE(read->values.size(), key->values.size());
        for (qsizetype i = 0; i < key->values.size(); ++i) {
            QCOMPARE(read->values[i].name, key->values[i].name);
            QCOMPARE(read->values[i].type, key->values[i].type);
            QCOMPARE(read->values[i].data, key->values[i].data);
        }
        QCOMPARE(again->serialize(), text);
    }

    void refusesBrokenText_data() {
        QTest::addColumn<QByteArray>("text");
        const QByteArray header = "Windows Registry Editor Version 5.00\n";
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x00\x13\xfe garbage \x80\x81", 13);
        QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\A]\n");
        QTest::newRow("other root") << header + "[HKEY_LOCAL_MACHINE\\A]\n";
        QTest::newRow("empty part") << header + "[HKEY_CURRENT_USER\\A\\\\B]\n";
        QTest::newRow("unclosed key") << header + "[HKEY_CURRENT_USER\\A\n";
        QTest::newRow("value before key") << header + "\"a\"=\"b\"\n";
        QTest::newRow("unclosed text") << header + "[HKEY_CURRENT_USER\\A]\n\"a\"=\"b\n";
        QTest::newRow("unclosed name") << header + "[HKEY_CURRENT_USER\\A]\n\"a=\"b\n";
        QTest::newRow("short dword") << header + "[HKEY_CURRENT_USER\\A]\n\"a\"=dword:12\n";
        QTest::newRow("bad hex") << header + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:0g\n";
        QTest::newRow("trailing comma") << header + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,\n";
        QTest::newRow("truncated continuation")
            << header + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,02,\\\n";
        QTest::newRow("unknown data") << header + "[HKEY_CURRENT_USER\\A]\n\"a\"=qword:1\n";
        QTest::newRow("stray line") << header + "[HKEY_CURRENT_USER\\A]\nhello\n";
        QTest::newRow("bad utf-8") << header + "[HKEY_CURRENT_USER\\A\xc3]\n";
        QTest::newRow("odd utf-16") << QByteArray("\xFF\xFEW\x00i", 5);
    }

    void refusesBrokenText() {
        QFETCH(QByteArray, text);
        RegistryHive::ParseError error;
        QVERIFY(!RegistryHive::parse(QStringLiteral("HKEY_CURRENT_USER"), text, &error));
        QVERIFY(!error.message.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_RegistryHive)
#include "tst_RegistryHive.moc"
