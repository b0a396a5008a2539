#include "ComponentOverride.h"
#include "MessageBoxSpy.h"
#include "NamedMakers.h"
#include "TestHome.h"
#include "WindowChecks.h"

#include "Controls.h"

#include "mailbox/FileMailboxMeasures.h"
#include "mailbox/MailboxLimits.h"
#include "mailbox/MailboxNote.h"
#include "platform/filesystem/FileSystemObject.h"
#include "platform/filesystem/RegisterFileSystemComponent.h"
#include "wizard/frmMain.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <cmath>
#include <optional>

// The two mailbox measures on real files and file systems, the page-5 note,
// and the main window's start-up checks wired to them.
class tst_FileMailboxMeasures : public QObject {
    Q_OBJECT

private:
    static void makeFile(const QString& path, qint64 size) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size)); // sparse: big sizes take no room
    }

private slots:
    void initTestCase() { RegisterFileSystemComponent(); }
    void cleanup() { QCOMPARE(leakedTopLevelWindows(), QStringList()); }

    void size_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("expected");
        QTest::newRow("empty file") << "empty.pst" << 0.0;
        QTest::newRow("small file") << "small.pst" << 1234567.0;
        QTest::newRow("2 GiB and one byte") << "big.pst" << 2147483649.0;
        QTest::newRow("5 GiB") << "huge.pst" << 5368709120.0;
        QTest::newRow("missing") << "missing.pst" << -1.0;
        QTest::newRow("dotfile") << ".hidden.pst" << -1.0;
        QTest::newRow("folder") << "folder.pst" << -1.0;
        QTest::newRow("dangling link") << "dangling.pst" << -1.0;
        QTest::newRow("link to a file") << "link.pst" << 1234567.0;
        QTest::newRow("with its write-ahead log") << "logged.pst" << 3072.0;
        QTest::newRow("empty path") << "" << -1.0;
    }

    void size() {
        QFETCH(QString, name);
        QFETCH(double, expected);
        TestHome home;
        makeFile(home.file("empty.pst"), 0);
        makeFile(home.file("small.pst"), 1234567);
        makeFile(home.file("big.pst"), 2147483649LL);
        makeFile(home.file("huge.pst"), 5368709120LL);
        makeFile(home.file(".hidden.pst"), 10);
        makeFile(home.file("logged.pst"), 2048);
        makeFile(home.file("logged.pst-wal"), 1024);
        QDir(home.path()).mkdir("folder.pst");
        QFile::link(home.file("gone.pst"), home.file("dangling.pst"));
        QFile::link(home.file("small.pst"), home.file("link.pst"));
        QCOMPARE(FileMailboxMeasures(name.isEmpty() ? QString() : home.file(name),
                                     NamedFileSystemMaker())
                     .GetMailboxSize(),
                 expected);
    }

    void freeSpace() {
        TestHome home;
        const double free =
            FileMailboxMeasures(home.file("not-yet-there.pst"), NamedFileSystemMaker())
                .GetMailboxFreeSpace();
        QVERIFY(free > 0);
        QCOMPARE(free, std::floor(free));
    }

    // The measure takes what the file-system component reports for the
    // mailbox's folder, and -1 where it reports nothing.
    void freeSpaceAsTheComponentReports() {
        struct FixedDrive : Drive {
            std::optional<double> bytes;
            QString Path() const override { return QStringLiteral("/mail"); }
            std::optional<double> FreeSpace() const override { return bytes; }
        };
        struct FixedFileSystem : FileSystemObject {
            std::shared_ptr<FixedDrive> drive = std::make_shared<FixedDrive>();
            mutable QStringList asked;
            std::shared_ptr<Drive> GetDrive(const QString& path) const override {
                asked << path;
                return drive;
            }
        };
        auto fileSystem = std::make_shared<FixedFileSystem>();
        ComponentOverride fake("Scripting.FileSystemObject", [fileSystem] { return fileSystem; });
        const FileMailboxMeasures measures(QStringLiteral("/mail/outlook.pst"),
                                           NamedFileSystemMaker());
        fileSystem->drive->bytes = 3.0 * 1024 * 1024;
        QCOMPARE(measures.GetMailboxFreeSpace(), 3.0 * 1024 * 1024);
        fileSystem->drive->bytes.reset();
        QCOMPARE(measures.GetMailboxFreeSpace(), -1.0);
        QCOMPARE(fileSystem->asked, QStringList(2, QStringLiteral("/mail/outlook.pst")));
    }

    // Each free-space measurement makes its own file-system component; the
    // size needs none. Without a maker the free space is unknown.
    void fileSystemMadeForEachMeasurement() {
        TestHome home;
        makeFile(home.file("outlook.pst"), 100);
        int made = 0;
        const FileMailboxMeasures measures(home.file("outlook.pst"),
                                           [&made, make = NamedFileSystemMaker()] {
                                               ++made;
                                               return make();
                                           });
        QCOMPARE(measures.GetMailboxSize(), 100.0);
        QCOMPARE(made, 0);
        QVERIFY(measures.GetMailboxFreeSpace() > 0);
        QVERIFY(measures.GetMailboxFreeSpace() > 0);
        QCOMPARE(made, 2);
        QCOMPARE(FileMailboxMeasures(home.file("outlook.pst"), {}).GetMailboxFreeSpace(), -1.0);
    }

    void freeSpaceFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("component");
        QTest::newRow("component missing") << "$HOME/outlook.pst" << false;
        QTest::newRow("network path names no drive") << "\\\\server\\share\\outlook.pst" << true;
        QTest::newRow("relative path") << "outlook.pst" << true;
        QTest::newRow("folder missing") << "$HOME/no/such/outlook.pst" << true;
        QTest::newRow("file system without sizes") << "/proc/outlook.pst" << true;
        QTest::newRow("empty path") << "" << true;
    }

    void freeSpaceFailures() {
        QFETCH(QString, path);
        QFETCH(bool, component);
        TestHome home;
        std::optional<ComponentOverride> missing;
        if (!component)
            missing.emplace("Scripting.FileSystemObject", ComponentMaker());
        QCOMPARE(FileMailboxMeasures(path.replace("$HOME", home.path()), NamedFileSystemMaker())
                     .GetMailboxFreeSpace(),
                 -1.0);
    }

    void note_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("freeSpace");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<QString>("freeText");
        QTest::newRow("English") << "en_US" << 1234567.0 << 52428800.0 << "1,206"
                                 << "51,200";
        QTest::newRow("German") << "de_DE" << 1234567.0 << 52428800.0 << "1.206"
                                << "51.200";
        QTest::newRow("empty mailbox") << "en_US" << 0.0 << 5368709120.0 << "0"
                                       << "5,242,880";
    }

    void note() {
        QFETCH(QString, locale);
        QFETCH(double, size);
        QFETCH(double, freeSpace);
        QFETCH(QString, sizeText);
        QFETCH(QString, freeText);
        QCOMPARE(MailboxNote(size, freeSpace, QLocale(locale)),
                 "Note: Microsoft Outlook has a 2GB mailbox limit. If this limit is exceeded your "
                 "computer will stop respond, and your mailbox will become unusable. Also, your "
                 "drive, where the mailbox exist, may become full.\r\n\r\n"
                 "The current size of your mailbox is: " +
                     sizeText +
                     " KB. \r\n"
                     "The available free space on your mailbox drive is: " +
                     freeText +
                     " KB. \r\n\r\n\r\n"
                     "Letterloom will temporary pause the execution if your mailbox exceeds "
                     "1.5GB or if the amount of free space is less than 5MB.");
    }

    void limits() {
        QVERIFY(!MailboxOverLimit(1610612736.0));
        QVERIFY(MailboxOverLimit(1610612737.0));
        QVERIFY(!FreeSpaceUnderLimit(5242880.0));
        QVERIFY(FreeSpaceUnderLimit(5242879.0));
    }

    // Every entry to page 5 measures afresh and rewrites the whole note.
    void pageFiveMeasuresOnEveryEntry() {
        TestHome home;
        const QString mailbox = home.file("outlook.pst");
        makeFile(mailbox, 2048);
        const FileMailboxMeasures measures(mailbox, NamedFileSystemMaker());
        WizardServices services;
        services.measures = &measures;
        frmMain wizard(services);
        QVERIFY(wizard.Form_Load());
        wizard.ShowPage(WizardPage::Sendout);
        const QLabel* note = control<QLabel>(wizard, "lblSSNote");
        QVERIFY(note->text().contains("The current size of your mailbox is: 2 KB. "));
        QVERIFY(!note->text().contains("free space on your mailbox drive is: -"));

        makeFile(mailbox, 4096);
        wizard.ShowPage(WizardPage::Trial);
        wizard.ShowPage(WizardPage::Sendout);
        QVERIFY(note->text().contains("The current size of your mailbox is: 4 KB. "));
        QCOMPARE(note->text().count("Note: "), 1);
    }

    void formLoadChecks_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("component");
        QTest::addColumn<QString>("message");
        QTest::newRow("mailbox missing")
            << "missing.pst" << true
            << "Letterloom was unable to find your Microsoft Outlook mailbox.";
        QTest::newRow("free space unknown")
            << "outlook.pst" << false
            << "Letterloom was unable to detect the free space of your mailbox drive.";
        QTest::newRow("both measured") << "outlook.pst" << true << "";
    }

    void formLoadChecks() {
        QFETCH(QString, file);
        QFETCH(bool, component);
        QFETCH(QString, message);
        TestHome home;
        makeFile(home.file("outlook.pst"), 100);
        std::optional<ComponentOverride> missing;
        if (!component)
            missing.emplace("Scripting.FileSystemObject", ComponentMaker());
        MessageBoxSpy boxes;
        FileMailboxMeasures measures(home.file(file), NamedFileSystemMaker());
        WizardServices services;
        services.measures = &measures;
        frmMain wizard(services);
        QCOMPARE(wizard.Form_Load(), message.isEmpty());
        QCOMPARE(boxes.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    }
};

QTEST_MAIN(tst_FileMailboxMeasures)
#include "tst_FileMailboxMeasures.moc"
