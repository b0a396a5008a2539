#include "address/RecipientRule.h"
#include "letter/AttachmentLimits.h"
#include "letter/RowExtras.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A folder of files of every kind the attachment column may name: the
// receiver file's folder for relative names.
class tst_RowExtras : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        write("invoice.pdf", "%PDF-1.4 seven");
        write("empty.txt", QByteArray());
        write("Rechnung ä.pdf", "12345");
        QVERIFY(QDir(m_dir.path()).mkpath("sub/deeper"));
        write("sub/deeper/ticket.txt", "ticket");
        QVERIFY(::mkfifo(path("pipe").toLocal8Bit().constData(), 0600) == 0);
        QVERIFY(QFile::link(path("invoice.pdf"), path("link.pdf")));
        QVERIFY(QFile::link(path("gone.pdf"), path("dangling.pdf")));
        write("sub/note.txt", "note");
        QVERIFY(QFile::link(path("sub/deeper"), path("deeplink")));
        // Links that lead out of the folder, as a list from someone else could name.
        QVERIFY(QFile::link("/etc/passwd", path("passwd.pdf")));
        QVERIFY(QFile::link("/etc", path("etclink")));
        // A socket, as a program listening there would leave it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = path("socket").toLocal8Bit();
        QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
        qstrcpy(address.sun_path, socketPath.constData());
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        ::close(fd);
        // Sparse: 2 GB that take no room on the disk, and are never read.
        QFile big(path("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(qint64(2) * 1024 * 1024 * 1024));
    }

    void files_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("folder");       // files must lie inside; "" for none
        QTest::addColumn<QStringList>("attached"); // names attached under, in order
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("problem"); // a part of the first problem; empty: none

        const QString here = m_dir.path();
        QTest::newRow("empty cell") << "" << here << QStringList{} << qint64(0) << "";
        QTest::newRow("only separators") << " ; ;" << here << QStringList{} << qint64(0) << "";
        QTest::newRow("relative") << "invoice.pdf" << here << QStringList{"invoice.pdf"}
                                  << qint64(14) << "";
        QTest::newRow("two, spaces trimmed")
            << " invoice.pdf ;Rechnung ä.pdf" << here
            << QStringList{"invoice.pdf", "Rechnung ä.pdf"} << qint64(19) << "";
        QTest::newRow("0 bytes are attached")
            << "empty.txt" << here << QStringList{"empty.txt"} << qint64(0) << "";
        QTest::newRow("dot-dot from the folder") << "sub/deeper/../../invoice.pdf" << here
                                                 << QStringList{"invoice.pdf"} << qint64(14) << "";
        // The system resolves "..": after a linked folder it is the parent of
        // the folder linked to.
        QTest::newRow("dot-dot after a linked folder")
            << "deeplink/../note.txt" << here << QStringList{"note.txt"} << qint64(4) << "";
        QTest::newRow("dot-dot not taken as written")
            << "deeplink/../invoice.pdf" << here << QStringList{} << qint64(0) << "does not exist";
        QTest::newRow("link to a file")
            << "link.pdf" << here << QStringList{"link.pdf"} << qint64(14) << "";
        QTest::newRow("missing") << "invoice.pdf;nothing.pdf" << here << QStringList{"invoice.pdf"}
                                 << qint64(14) << "\"nothing.pdf\" does not exist";
        QTest::newRow("dangling link")
            << "dangling.pdf" << here << QStringList{} << qint64(0) << "does not exist";
        QTest::newRow("folder") << "sub" << here << QStringList{} << qint64(0) << "is a folder";
        QTest::newRow("the folder itself")
            << "." << here << QStringList{} << qint64(0) << "is a folder";
        QTest::newRow("pipe") << "pipe" << here << QStringList{} << qint64(0)
                              << "not an ordinary file";
        QTest::newRow("socket") << "socket" << here << QStringList{} << qint64(0)
                                << "not an ordinary file";
        QTest::newRow("device") << "/dev/zero"
                                << "/" << QStringList{} << qint64(0) << "not an ordinary file";
        QTest::newRow("2 GB") << "big.bin" << here << QStringList{"big.bin"}
                              << qint64(2) * 1024 * 1024 * 1024 << "add up to 2048.0 MB";
        QTest::newRow("full path inside") << m_dir.filePath("invoice.pdf") << here
                                          << QStringList{"invoice.pdf"} << qint64(14) << "";
        // Only files inside the folder are attached, wherever a name leads.
        const QString outside = "lies outside the folder " + QDir::toNativeSeparators(here) +
                                "; only files inside it can be attached";
        QTest::newRow("full path outside") << "invoice.pdf;/etc/passwd" << here
                                           << QStringList{"invoice.pdf"} << qint64(14) << outside;
        QTest::newRow("dot-dot out of the folder")
            << "../../../../../../etc/passwd" << here << QStringList{} << qint64(0) << outside;
        QTest::newRow("dot-dot out to nothing")
            << "../no-such-file.pdf" << here << QStringList{} << qint64(0) << outside;
        QTest::newRow("link leading out")
            << "passwd.pdf" << here << QStringList{} << qint64(0) << outside;
        QTest::newRow("linked folder leading out")
            << "etclink/passwd" << here << QStringList{} << qint64(0) << outside;
        QTest::newRow("chosen folder: relative") << "deeper/ticket.txt" << m_dir.filePath("sub")
                                                 << QStringList{"ticket.txt"} << qint64(6) << "";
        QTest::newRow("chosen folder: full path")
            << m_dir.filePath("sub/note.txt") << m_dir.filePath("sub") << QStringList{"note.txt"}
            << qint64(4) << "";
        QTest::newRow("chosen folder: its parent")
            << "../invoice.pdf" << m_dir.filePath("sub") << QStringList{} << qint64(0)
            << "lies outside the folder";
        QTest::newRow("database without a folder")
            << m_dir.filePath("invoice.pdf") << "" << QStringList{} << qint64(0)
            << "no folder for attachment files is chosen";
        QString many;
        for (int i = 0; i < 1000; ++i)
            many += QStringLiteral("invoice.pdf;");
        QTest::newRow("1000 names") << many << here << QStringList{} << qint64(0)
                                    << "names 1000 files; one mail can carry at most 100";
        QStringList hundred(AttachmentLimits::kMaxFilesPerMail, QStringLiteral("empty.txt"));
        QTest::newRow("100 names") << hundred.join(';') << here << hundred << qint64(0) << "";
    }

    void files() {
        QFETCH(QString, cell);
        QFETCH(QString, folder);
        QFETCH(QStringList, attached);
        QFETCH(qint64, bytes);
        QFETCH(QString, problem);
        const RowExtras::Files files = RowExtras::checkFiles(cell, folder);
        QStringList names;
        for (const LetterFile& file : files.files) {
            // Taken by the real path, which lies inside the folder.
            QCOMPARE(file.path, QFileInfo(file.path).canonicalFilePath());
            QVERIFY(file.path.startsWith(QFileInfo(folder).canonicalFilePath()));
            names << file.fileName;
        }
        QCOMPARE(names, attached);
        QCOMPARE(files.bytes, bytes);
        QCOMPARE(files.problems.isEmpty(), problem.isEmpty());
        if (!problem.isEmpty()) {
            QVERIFY2(files.problems.first().reason.contains(problem),
                     qPrintable(files.problems.first().reason));
            const bool outside = problem.contains("outside") || problem.contains("no folder");
            QCOMPARE(files.problems.first().kind, outside ? RowExtras::Problem::Kind::OutsideFolder
                                                          : RowExtras::Problem::Kind::Attachment);
        }
    }

    void unreadableFile() {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        write("secret.pdf", "x");
        QVERIFY(QFile::setPermissions(path("secret.pdf"), QFile::WriteOwner));
        const RowExtras::Files files = RowExtras::checkFiles("secret.pdf", m_dir.path());
        QCOMPARE(files.problems.size(), 1);
        QVERIFY(files.problems.first().reason.contains("cannot be read"));
    }

    // Cc and Bcc join what the draft has, Reply-To replaces it; a column
    // without a role, or an empty cell, leaves the letter as it was.
    void addressesAndFilesOnTheItem() {
        RoleColumns roles;
        roles.cc = 2;
        roles.bcc = 3;
        roles.replyTo = 4;
        roles.attachments = 5;
        const QStringList row{"Ann", "boss@example.org; team@example.org", "", "desk@example.org",
                              "invoice.pdf;empty.txt"};
        const RowExtras::Extras extras = RowExtras::read(roles, row, m_dir.path());
        QCOMPARE(extras.problems.size(), 0);
        Letter letter;
        letter.cc = RecipientRule::read(QStringLiteral("keeper@example.org"));
        letter.bcc = RecipientRule::read(QStringLiteral("archive@example.org"));
        letter.replyTo = RecipientRule::read(QStringLiteral("old@example.org"));
        RowExtras::addTo(extras, letter);
        QCOMPARE(toLine(letter.cc),
                 QStringLiteral("keeper@example.org; boss@example.org; team@example.org"));
        QCOMPARE(toLine(letter.bcc), QStringLiteral("archive@example.org"));
        QCOMPARE(toLine(letter.replyTo), QStringLiteral("desk@example.org"));
        QStringList attached;
        for (const LetterFile& file : letter.attachments)
            attached << file.path;
        QCOMPARE(attached, (QStringList{path("invoice.pdf"), path("empty.txt")}));

        Letter untouched;
        untouched.cc = RecipientRule::read(QStringLiteral("keeper@example.org"));
        RowExtras::addTo(RowExtras::read(RoleColumns{}, row, m_dir.path()), untouched);
        QCOMPARE(toLine(untouched.cc), QStringLiteral("keeper@example.org"));
        QCOMPARE(untouched.attachments.size(), 0);
    }

    void addressProblems_data() {
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("replyTo");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("all valid") << "a@b.c;d@e.f"
                                   << "r@s.t" << QStringList{};
        QTest::newRow("one bad of two")
            << "a@b.c; no-at"
            << "" << QStringList{"The Cc address \"no-at\" is not a valid e-mail address."};
        QTest::newRow("both fields, addresses first")
            << "x y@b.c"
            << "@r.s"
            << QStringList{"The Cc address \"x y@b.c\" is not a valid e-mail address.",
                           "The Reply-To address \"@r.s\" is not a valid e-mail address.",
                           "The file \"absent.pdf\" does not exist."};
    }

    void addressProblems() {
        QFETCH(QString, cc);
        QFETCH(QString, replyTo);
        QFETCH(QStringList, problems);
        RoleColumns roles;
        roles.cc = 1;
        roles.replyTo = 2;
        roles.attachments = problems.size() > 2 ? 3 : 0;
        const RowExtras::Extras extras =
            RowExtras::read(roles, {cc, replyTo, "absent.pdf"}, m_dir.path());
        QStringList reasons;
        for (const RowExtras::Problem& problem : extras.problems)
            reasons << problem.reason;
        QCOMPARE(reasons, problems);
        if (!problems.isEmpty())
            QCOMPARE(extras.problems.first().kind, RowExtras::Problem::Kind::Address);
    }
};

QTEST_GUILESS_MAIN(tst_RowExtras)
#include "tst_RowExtras.moc"
