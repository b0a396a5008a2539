#include "describe/isValidEMail.h"
#include "source/OrdinaryFileExists.h"
#include "source/TextPreview.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(TextPreview::Outcome)

class tst_TextPreview : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write fixture");
        return path;
    }

    static qsizetype openFileCount() {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    }

    static QByteArray rows(int count) {
        QByteArray text;
        for (int i = 1; i <= count; ++i)
            text += "r" + QByteArray::number(i) + ";x\r\n";
        return text;
    }

private slots:
    void initTestCase() {
        writeFile(QStringLiteral("list.csv"), "a");
        writeFile(QStringLiteral(".hidden.csv"), "a");
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.csv")));
        QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("fifo.csv"))).constData(),
                          0600),
                 0);
        QCOMPARE(
            ::symlink("list.csv",
                      QFile::encodeName(m_dir.filePath(QStringLiteral("link.csv"))).constData()),
            0);
    }

    void findsOrdinaryFilesOnly_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("regular file") << "list.csv" << true;
        QTest::newRow("link to a regular file") << "link.csv" << true;
        QTest::newRow("missing") << "none.csv" << false;
        QTest::newRow("folder") << "folder.csv" << false;
        QTest::newRow("hidden file") << ".hidden.csv" << false;
        QTest::newRow("fifo") << "fifo.csv" << false;
        QTest::newRow("wildcard matching a file") << "li*.csv" << true;
        QTest::newRow("question mark matching a file") << "lis?.csv" << true;
        QTest::newRow("wildcard matching only a folder and a fifo") << "f*.csv" << false;
        QTest::newRow("wildcard matching only a hidden file") << ".hid*" << false;
        QTest::newRow("trailing slash") << "list.csv/" << false;
    }

    void findsOrdinaryFilesOnly() {
        QFETCH(QString, name);
        QFETCH(bool, found);
        QCOMPARE(OrdinaryFileExists(m_dir.filePath(name)), found);
    }

    void openFileCountSeesAnOpenFile() {
        const qsizetype before = openFileCount();
        QFile file(writeFile(QStringLiteral("held.csv"), "a"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(openFileCount(), before + 1);
    }

    void devicesAreNotFound() {
        QVERIFY(!OrdinaryFileExists(QStringLiteral("/dev/null")));
        QVERIFY(!OrdinaryFileExists(QString()));
    }

    void loads_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("header");
        QTest::addColumn<TextPreview::Outcome>("outcome");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<int>("rowCount");
        using O = TextPreview::Outcome;
        const QByteArray longFile = QByteArray(12000, 'x') + "\n";

        QTest::newRow("header row only")
            << QByteArray("Name;Mail\r\n") << true << O::Loaded << QStringList{"Name", "Mail"} << 0;
        QTest::newRow("header row without separator")
            << QByteArray("Name;Mail") << true << O::InvalidRowSeparator << QStringList() << 0;
        QTest::newRow("empty file with header")
            << QByteArray() << true << O::InvalidRowSeparator << QStringList() << 0;
        QTest::newRow("empty file without header")
            << QByteArray() << false << O::Loaded << QStringList() << 0;
        QTest::newRow("twelve rows give ten")
            << rows(12) << false << O::Loaded << QStringList{"Column 1", "Column 2"} << 10;
        QTest::newRow("unended third row is not shown")
            << rows(3).chopped(2) << false << O::Loaded << QStringList{"Column 1", "Column 2"} << 2;
        QTest::newRow("ended third row is shown")
            << rows(3) << false << O::Loaded << QStringList{"Column 1", "Column 2"} << 3;
        QTest::newRow("wrong row separator, small file, no header")
            << QByteArray("a;b\nc;d\n") << false << O::Loaded << QStringList() << 0;
        QTest::newRow("wrong row separator, small file, header")
            << QByteArray("a;b\nc;d\n") << true << O::InvalidRowSeparator << QStringList() << 0;
        QTest::newRow("wrong row separator, large file")
            << longFile << false << O::InvalidRowSeparator << QStringList() << 0;
        QTest::newRow("wider rows add numbered columns")
            << QByteArray("a;b\r\na;b;c;d\r\n") << false << O::Loaded
            << QStringList{"Column 1", "Column 2", "Column 3", "Column 4"} << 2;
        QTest::newRow("numbered columns after the names")
            << QByteArray("N;M;O\r\n1;2;3;4;5\r\n") << true << O::Loaded
            << QStringList{"N", "M", "O", "Column 4", "Column 5"} << 1;
        QTest::newRow("empty and repeated names kept")
            << QByteArray("Name;;Name\r\n") << true << O::Loaded << QStringList{"Name", "", "Name"}
            << 0;
        QTest::newRow("empty line among the rows")
            << QByteArray("a;b\r\n\r\nc;d\r\n") << false << O::ReadFailed
            << QStringList{"Column 1", "Column 2"} << 1;
        QTest::newRow("trailing column separators")
            << QByteArray("a;b;\r\na;b;;\r\n") << false << O::Loaded
            << QStringList{"Column 1", "Column 2", "Column 3"} << 2;
        QTest::newRow("binary bytes and NULs")
            << QByteArray("\x00\x01\xFF;\xFE\r\n", 7) << false << O::Loaded
            << QStringList{"Column 1", "Column 2"} << 1;
    }

    void loads() {
        QFETCH(QByteArray, content);
        QFETCH(bool, header);
        QFETCH(TextPreview::Outcome, outcome);
        QFETCH(QStringList, columns);
        QFETCH(int, rowCount);
        bool opened = false;
        const QString path = writeFile(QStringLiteral("case.csv"), content);
        const qsizetype filesBefore = openFileCount();
        const TextPreview::Result result =
            TextPreview::load(ReceiverSourceSettings::textFile(path, QStringLiteral("\r\n"),
                                                               QStringLiteral(";"), header),
                              [&opened] { opened = true; });
        QCOMPARE(openFileCount(), filesBefore); // closed on every way out
        QCOMPARE(result.outcome, outcome);
        QVERIFY(opened);
        QVERIFY(result.listCleared);
        QCOMPARE(result.columns, columns);
        QCOMPARE(result.rows.size(), rowCount);
    }

    void rowsKeepFileOrderAndDecodedText() {
        const TextPreview::Result result = TextPreview::load(ReceiverSourceSettings::textFile(
            writeFile(QStringLiteral("names.csv"),
                      "\xEF\xBB\xBFName;Mail\r\nJos\xC3\xA9;j@x.org\r\nRen\xE9\r\n"),
            QStringLiteral("\r\n"), QStringLiteral(";"), true));
        QCOMPARE(result.outcome, TextPreview::Outcome::Loaded);
        QCOMPARE(result.columns, QStringList({"Name", "Mail"}));
        QCOMPARE(result.rows, QList<QStringList>({{"José", "j@x.org"}, {"René"}}));
    }

    void readsWindows1252AndTheSampleList() {
        const QString data = qEnvironmentVariable("LETTERLOOM_TEST_DATA");
        const TextPreview::Result old = TextPreview::load(
            ReceiverSourceSettings::textFile(data + QStringLiteral("/receivers-cp1252.tsv"),
                                             QStringLiteral("\r\n"), QStringLiteral("\t"), true));
        QCOMPARE(old.outcome, TextPreview::Outcome::Loaded);
        QCOMPARE(old.rows,
                 QList<QStringList>({{"René Château", "r@x.org"}, {"Grüße €uro", "g@x.org"}}));

        const TextPreview::Result sample = TextPreview::load(
            ReceiverSourceSettings::textFile(data + QStringLiteral("/../../examples/customers.csv"),
                                             QStringLiteral("\r\n"), QStringLiteral(";"), true));
        QCOMPARE(sample.outcome, TextPreview::Outcome::Loaded);
        QCOMPARE(sample.columns, QStringList({"FirstName", "LastName", "EMail", "City"}));
        QCOMPARE(sample.rows.size(), 10);
        QCOMPARE(sample.rows.at(0).at(3), QStringLiteral("Zürich"));
        int invalid = 0;
        for (const QStringList& row : sample.rows)
            invalid += isValidEMail(row.at(2)) ? 0 : 1;
        QCOMPARE(invalid, 4);
    }

    void openFailuresLeaveTheListAlone_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "none.csv";
        QTest::newRow("folder") << "folder.csv";
        QTest::newRow("hidden") << ".hidden.csv";
        QTest::newRow("wildcard") << "li*.csv";
        QTest::newRow("fifo") << "fifo.csv";
    }

    void openFailuresLeaveTheListAlone() {
        QFETCH(QString, name);
        bool opened = false;
        const TextPreview::Result result = TextPreview::load(
            ReceiverSourceSettings::textFile(m_dir.filePath(name), QStringLiteral("\r\n"),
                                             QStringLiteral(";"), false),
            [&opened] { opened = true; });
        QCOMPARE(result.outcome, TextPreview::Outcome::OpenFailed);
        QVERIFY(!result.listCleared);
        QVERIFY(!opened);
    }

    // A regular file whose first read fails: the process's own memory file,
    // read from the unmapped address 0.
    void readFailureIsReported_data() {
        QTest::addColumn<bool>("header");
        QTest::newRow("header row") << true;
        QTest::newRow("data row") << false;
    }

    void readFailureIsReported() {
        QFETCH(bool, header);
        const qsizetype filesBefore = openFileCount();
        const TextPreview::Result result = TextPreview::load(ReceiverSourceSettings::textFile(
            QStringLiteral("/proc/self/mem"), QStringLiteral("\r\n"), QStringLiteral(";"), header));
        QCOMPARE(openFileCount(), filesBefore);
        QCOMPARE(result.outcome, TextPreview::Outcome::ReadFailed);
        QVERIFY(result.listCleared);
        QVERIFY(result.rows.isEmpty());
    }

    // The file is found but cannot be opened. The superuser reads anything,
    // so it checks as an ordinary user id for the file system meanwhile.
    void unreadableFileFailsToOpen() {
        const QString path = writeFile(QStringLiteral("locked.csv"), "a;b\r\n");
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ExeGroup |
                                                        QFile::ExeOther));
        const bool asRoot = ::geteuid() == 0;
        if (asRoot)
            ::setfsuid(65534);
        const auto restore = qScopeGuard([asRoot] {
            if (asRoot)
                ::setfsuid(0);
        });
        QVERIFY(OrdinaryFileExists(path));
        const TextPreview::Result result = TextPreview::load(ReceiverSourceSettings::textFile(
            path, QStringLiteral("\r\n"), QStringLiteral(";"), false));
        QCOMPARE(result.outcome, TextPreview::Outcome::OpenFailed);
        QVERIFY(!result.listCleared);
    }
};

QTEST_GUILESS_MAIN(tst_TextPreview)
#include "tst_TextPreview.moc"
