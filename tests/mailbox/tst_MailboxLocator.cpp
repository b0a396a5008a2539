#include "ScriptedFileChooser.h"
#include "TestHome.h"

#include "mailbox/MailboxLocator.h"
#include "registry/clsRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>

// The mailbox locator over real hive files: the two profile roots, the
// remembered path and the Open dialog, in that order.
class tst_MailboxLocator : public QObject {
    Q_OBJECT

private:
    static constexpr const char* kNt = "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\"
                                       "CurrentVersion\\Windows Messaging Subsystem\\Profiles";
    static constexpr const char* kOld =
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows Messaging Subsystem\\Profiles";
    static constexpr const char* kOwn = "[HKEY_CURRENT_USER\\Software\\Tallowmere\\Letterloom]\n";

    static QByteArray profile(const char* root, const QByteArray& sections) {
        return QByteArray(root) + "]\n\"DefaultProfile\"=\"Default\"\n\n" + sections;
    }
    static QByteArray section(const char* root, const char* name, const QByteArray& value) {
        QByteArray text = QByteArray(root) + "\\Default\\" + name + "]\n";
        if (!value.isEmpty())
            text += "\"001e6700\"=" + value + "\n";
        return text + "\n";
    }
    static QByteArray remembered(const QByteArray& path) {
        return kOwn + QByteArray("\"Outlook PST\"=\"") + path + "\"\n";
    }
    static QByteArray hexOf(const QByteArray& bytes) {
        QByteArray out = "hex:";
        for (qsizetype i = 0; i < bytes.size(); ++i)
            out += (i ? "," : "") + bytes.mid(i, 1).toHex();
        return out;
    }

    static void writeHive(const TestHome& home, const QByteArray& body) {
        QDir().mkpath(home.registryDir());
        QFile file(home.registryDir() + QStringLiteral("/HKEY_CURRENT_USER.reg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Windows Registry Editor Version 5.00\n\n" + body);
    }

    static QVariant rememberedValue() {
        clsRegistry registry;
        registry.setClassKey(static_cast<std::int32_t>(0x80000001u));
        registry.setSectionKey(QStringLiteral("Software\\Tallowmere\\Letterloom"));
        registry.setValueKey(QStringLiteral("Outlook PST"));
        return registry.Value();
    }

    // The files the cases point at, in the test's home.
    static void makeFiles(const TestHome& home) {
        for (const char* name : {"outlook.pst", ".hidden.pst", "old.PST"}) {
            QFile file(home.file(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QDir(home.path()).mkdir(QStringLiteral("folder.pst"));
        QVERIFY(QFile::link(home.file(QStringLiteral("gone")), home.file("dangling.pst")));
    }

private slots:
    void locates_data() {
        QTest::addColumn<QByteArray>("hive");
        QTest::addColumn<QStringList>("answers"); // "<cancel>" cancels
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QString>("rememberedAfter");

        const QByteArray pst = "\"C:\\\\Mail\\\\outlook.pst\"";
        QTest::newRow("nothing anywhere: ask and remember")
            << QByteArray() << QStringList{"$HOME/outlook.pst"} << true << "$HOME/outlook.pst" << 1
            << "$HOME/outlook.pst";
        QTest::newRow("newer profile, text, no file check")
            << profile(kNt, section(kNt, "0a1b", pst)) << QStringList() << true
            << "C:\\Mail\\outlook.pst" << 0 << "";
        QTest::newRow("suffix in upper case")
            << profile(kNt, section(kNt, "s", "\"C:\\\\OUT.PST\"")) << QStringList() << true
            << "C:\\OUT.PST" << 0 << "";
        QTest::newRow("first section with the value decides")
            << profile(kNt, section(kNt, "a", "\"C:\\\\x.ost\"") + section(kNt, "b", pst)) +
                   profile(kOld, section(kOld, "s", "\"D:\\\\old.pst\""))
            << QStringList() << true << "D:\\old.pst" << 0 << "";
        QTest::newRow("sections without the value are passed")
            << profile(kNt, section(kNt, "a", "") + section(kNt, "b", pst)) << QStringList() << true
            << "C:\\Mail\\outlook.pst" << 0 << "";
        QTest::newRow("an empty value in the first section decides")
            << profile(kNt, section(kNt, "a", "\"\"") + section(kNt, "b", pst))
            << QStringList{"<cancel>"} << false << "" << 1 << "";
        QTest::newRow("no section holds the value")
            << profile(kNt, section(kNt, "a", "")) + remembered("$HOME/old.PST") << QStringList()
            << true << "$HOME/old.PST" << 0 << "$HOME/old.PST";
        QTest::newRow("8-bit path stored as bytes never passes")
            << profile(kNt, section(kNt, "s", hexOf("C:\\Mail\\outlook.pst"))) +
                   remembered("$HOME/outlook.pst")
            << QStringList() << true << "$HOME/outlook.pst" << 0 << "$HOME/outlook.pst";
        QTest::newRow("bytes holding UTF-16 text are read as text")
            << profile(kNt,
                       section(kNt, "s", hexOf(QByteArray("C\0:\0\\\0a\0.\0p\0s\0t\0", 16) + "\0")))
            << QStringList() << true << "C:\\a.pst" << 0 << "";
        QTest::newRow("older profile") << profile(kOld, section(kOld, "s", "\"D:\\\\old.pst\""))
                                       << QStringList() << true << "D:\\old.pst" << 0 << "";
        QTest::newRow("remembered file deleted: ask again, replace")
            << remembered("$HOME/deleted.pst") << QStringList{"$HOME/OTHER.PST"} << true
            << "$HOME/OTHER.PST" << 1 << "$HOME/OTHER.PST";
        QTest::newRow("remembered dotfile is not found")
            << remembered("$HOME/.hidden.pst") << QStringList{"<cancel>"} << false << "" << 1
            << "$HOME/.hidden.pst";
        QTest::newRow("remembered folder is not found")
            << remembered("$HOME/folder.pst") << QStringList{"<cancel>"} << false << "" << 1
            << "$HOME/folder.pst";
        QTest::newRow("remembered dangling link is not found")
            << remembered("$HOME/dangling.pst") << QStringList{"<cancel>"} << false << "" << 1
            << "$HOME/dangling.pst";
        QTest::newRow("remembered path needs no .pst suffix")
            << kOwn + QByteArray("\"Outlook PST\"=\"$HOME/outlook.pst\"\n") << QStringList() << true
            << "$HOME/outlook.pst" << 0 << "$HOME/outlook.pst";
        QTest::newRow("cancel") << QByteArray() << QStringList{"<cancel>"} << false << "" << 1
                                << "";
        QTest::newRow("chosen name without .pst")
            << QByteArray() << QStringList{"$HOME/outlook.ost"} << false << "" << 1 << "";
        QTest::newRow("chosen missing .pst is accepted and remembered")
            << QByteArray() << QStringList{"$HOME/new.pst"} << true << "$HOME/new.pst" << 1
            << "$HOME/new.pst";
        QTest::newRow("chosen path with a variable comes back expanded")
            << QByteArray() << QStringList{"%LL_MAILDIR%/outlook.pst"} << true
            << "%LL_MAILDIR%/outlook.pst" << 1 << "$HOME/outlook.pst";
    }

    void locates() {
        QFETCH(QByteArray, hive);
        QFETCH(QStringList, answers);
        QFETCH(bool, ok);
        QFETCH(QString, path);
        QFETCH(int, dialogs);
        QFETCH(QString, rememberedAfter);
        TestHome home;
        makeFiles(home);
        qputenv("LL_MAILDIR", QFile::encodeName(home.path()));
        const auto here = [&](QString text) {
            return text.replace(QStringLiteral("$HOME"), home.path());
        };
        if (!hive.isEmpty())
            writeHive(home, here(QString::fromUtf8(hive)).toUtf8());
        ScriptedFileChooser dialog;
        for (const QString& answer : answers) {
            if (answer == QStringLiteral("<cancel>"))
                dialog.cancelNext();
            else
                dialog.setNextFileName(here(answer));
        }

        const std::optional<QString> found = LocateMailbox(dialog);
        QCOMPARE(found.has_value(), ok);
        QCOMPARE(found.value_or(QString()), here(path));
        QCOMPARE(dialog.requests().size(), dialogs);
        if (dialogs) {
            const FileChooser::Request& request = dialog.requests().first();
            QCOMPARE(request.title, QStringLiteral("Locate Mailbox"));
            QCOMPARE(request.filter, QStringLiteral("Outlook Mailbox (*.pst)"));
            QVERIFY(!request.mustExist);
        }
        QCOMPARE(rememberedValue().toString(), here(rememberedAfter));
        qunsetenv("LL_MAILDIR");
    }

    // The done-when road: a fresh registry asks once, keeps the choice in a
    // file a person can read, and the next start does not ask.
    void remembersTheChoiceAcrossStarts() {
        TestHome home;
        makeFiles(home);
        const QString chosen = home.file(QStringLiteral("outlook.pst"));
        {
            ScriptedFileChooser dialog;
            dialog.setNextFileName(chosen);
            QCOMPARE(LocateMailbox(dialog), std::optional<QString>(chosen));
            QCOMPARE(dialog.requests().size(), 1);
        }
        QFile file(home.registryDir() + QStringLiteral("/HKEY_CURRENT_USER.reg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("[HKEY_CURRENT_USER\\Software\\Tallowmere\\Letterloom]\n"
                              "\"Outlook PST\"=\"" +
                              chosen.toUtf8() + "\"\n"));

        ScriptedFileChooser noDialog;
        QCOMPARE(LocateMailbox(noDialog), std::optional<QString>(chosen));
        QVERIFY(noDialog.requests().isEmpty());
    }

    // A profile exported by a registry editor (UTF-16 with its mark) is found
    // without asking.
    void findsProfileInEditorExport() {
        TestHome home;
        const QString text = QStringLiteral(
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows "
            "Messaging Subsystem\\Profiles]\r\n\"DefaultProfile\"=\"Outlook\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows "
            "Messaging Subsystem\\Profiles\\Outlook\\9375CFF0413111d3B88A00104B2A6676]\r\n"
            "\"001e6700\"=\"C:\\\\Documents\\\\M\u00e9l.pst\"\r\n");
        QDir().mkpath(home.registryDir());
        QFile file(home.registryDir() + QStringLiteral("/HKEY_CURRENT_USER.reg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\xFF\xFE");
        file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        file.close();
        ScriptedFileChooser dialog;
        QCOMPARE(LocateMailbox(dialog),
                 std::optional<QString>(QStringLiteral("C:\\Documents\\M\u00e9l.pst")));
        QVERIFY(dialog.requests().isEmpty());
    }

    // When the choice cannot be remembered the locator fails, and the file
    // that could not be read is left as it was.
    void failsWhenTheChoiceCannotBeRemembered_data() {
        QTest::addColumn<QByteArray>("hive");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("garbage hive") << QByteArray("\x01\x02garbage\xff", 11) << false;
        QTest::newRow("read-only hive")
            << QByteArray("Windows Registry Editor Version 5.00\n\n") << true;
    }

    void failsWhenTheChoiceCannotBeRemembered() {
        QFETCH(QByteArray, hive);
        QFETCH(bool, readOnly);
        TestHome home;
        const QString path = home.registryDir() + QStringLiteral("/HKEY_CURRENT_USER.reg");
        QDir().mkpath(home.registryDir());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(hive);
        }
        if (readOnly)
            QFile::setPermissions(path, QFile::ReadOwner);
        ScriptedFileChooser dialog;
        dialog.setNextFileName(home.file(QStringLiteral("outlook.pst")));
        QVERIFY(!LocateMailbox(dialog));
        QCOMPARE(dialog.requests().size(), 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), hive);
    }
};

QTEST_MAIN(tst_MailboxLocator)
#include "tst_MailboxLocator.moc"
