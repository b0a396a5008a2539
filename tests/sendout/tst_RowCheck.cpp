#include "platform/mail/automation/MailDoNotMailCheck.h"
#include "platform/mail/store/MailStore.h"
#include "sendout/RowCheck.h"
#include "source/TextFileRecordSource.h"

#include "SendoutMailbox.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace {

QStringList texts(const RowCheck& check) {
    QStringList found;
    for (const RowCheck::Finding& finding : check.findings())
        found << QStringLiteral("%1: %2").arg(finding.row).arg(finding.problem);
    return found;
}

RowCheck::Setup setupFor(const QString& folder) {
    RowCheck::Setup setup;
    setup.columnNames = {"FirstName", "EMail", "Files", "Copy"};
    setup.emailColumn = 2;
    setup.roles.attachments = 3;
    setup.roles.cc = 4;
    setup.attachmentFolder = folder;
    setup.subject = QStringLiteral("Offer for [firstname|you]");
    setup.htmlBody = QStringLiteral("<p>Dear [FirstName], [Nick] and [nick|pal] [Cod]</p>");
    return setup;
}

} // namespace

class tst_RowCheck : public QObject {
    Q_OBJECT

private slots:
    // A draft whose blocks cannot be used is refused with the place of each
    // fault; in a usable one only the branch a row chooses counts for its
    // placeholders.
    void conditionalText() {
        TestHome home;
        RowCheck::Setup faulty = setupFor(home.path());
        faulty.subject = QStringLiteral("Hi [ELSE]");
        faulty.htmlBody = QStringLiteral("<p>\n[IF Nick]x</p>");
        RowCheck refused(faulty);
        QVERIFY(refused.draftRefused());
        QCOMPARE(texts(refused),
                 (QStringList{"0: Subject, character 4: [ELSE] has no [IF before it. The sendout "
                              "does not start with this draft.",
                              "0: HTML body, line 2, column 1: [IF Nick] names no column of the "
                              "mail receiver source. The sendout does not start with this draft.",
                              "0: HTML body, line 2, column 1: [IF Nick] has no [END IF]. The "
                              "sendout does not start with this draft."}));

        RowCheck::Setup usable = setupFor(home.path());
        usable.subject = QStringLiteral("[IF Copy]For [FirstName][ELSE]Hello[END IF]");
        usable.htmlBody = QStringLiteral("<p>Hi</p>");
        RowCheck check(usable);
        QVERIFY(!check.draftRefused());
        check.addRow({"", "a@example.org", "", ""});
        check.addRow({"", "b@example.org", "", "c@example.org"});
        QCOMPARE(texts(check), QStringList{"2: The value of FirstName is empty, and the draft's "
                                           "[FirstName] has no fallback."});
    }

    void findsWhatWouldGoWrong() {
        TestHome home;
        writeReceiverFile(home, "12345", QStringLiteral("a.pdf"));
        QVERIFY(::mkfifo(home.file(QStringLiteral("pipe")).toLocal8Bit().constData(), 0600) == 0);
        RowCheck check(setupFor(home.path()));
        check.addRow({"Ann", "ann@example.org", "a.pdf", "boss@example.org"});
        check.addRow({"", "bob@example.org", "", ""});
        check.addRow({"Cy", "cy@", "", ""});
        check.addRow({"Di", "ANN@example.org", "b.pdf;pipe", "x; y@z.org"});
        check.addRow({"Ed"});
        check.addRow({"Fay", "fay@example.org", "a.pdf"});
        QCOMPARE(texts(check),
                 (QStringList{
                     "0: The draft holds [Nick], which names no column: it is sent as typed.",
                     "0: The draft holds [Cod], which names no column: it is sent as typed.",
                     "2: The value of FirstName is empty, and the draft's [FirstName] has no "
                     "fallback.",
                     "3: The address \"cy@\" is not a valid e-mail address: the row is skipped.",
                     "4: The address \"ANN@example.org\" is also in row 1: it gets more than one "
                     "mail.",
                     "4: The Cc address \"x\" is not a valid e-mail address. The row is skipped.",
                     "4: The file \"b.pdf\" does not exist. The row is skipped.",
                     "4: \"pipe\" is not an ordinary file (it is a pipe, a socket or a device). "
                     "The row is skipped.",
                     "5: The row has no e-mail cell: the sendout stops here.",
                     "6: The row has 3 cells where there are 4 columns: it is sent with the "
                     "missing cells empty.",
                 }));
        QCOMPARE(check.rowCount(), 6);
        QCOMPARE(check.mailCount(), 3);
        // Rows 1 and 6: "Offer for Ann" or "Fay", the body and the file; row
        // 2 "Offer for you" and its body.
        const qint64 first =
            13 + QByteArray("<p>Dear Ann, [Nick] and [nick|pal] [Cod]</p>").size() + 5;
        const qint64 second = 13 + QByteArray("<p>Dear , [Nick] and [nick|pal] [Cod]</p>").size();
        const qint64 sixth =
            13 + QByteArray("<p>Dear Fay, [Nick] and [nick|pal] [Cod]</p>").size() + 5;
        QCOMPARE(check.totalBytes(), first + second + sixth);
    }

    // The rows the do-not-mail list keeps from the sendout, read from a real
    // mailbox as the sendout reads it.
    void listsRowsOnTheDoNotMailList() {
        TestHome home;
        auto store = MailStore::open(home.file(QStringLiteral("mailbox.pst")));
        QVERIFY(store);
        QList<DoNotMailEntry> entries;
        for (const auto& [address, reason] :
             {std::pair{"ann@example.org", DoNotMailEntry::Reason::Bounced},
              std::pair{"boss@example.org", DoNotMailEntry::Reason::Unsubscribed}}) {
            DoNotMailEntry entry;
            entry.sender = QStringLiteral("news@example.org");
            entry.address = QString::fromLatin1(address);
            entry.reason = reason;
            entries << entry;
        }
        store->doNotMailList().add(entries);
        RowCheck::Setup setup = setupFor(home.path());
        setup.subject = QStringLiteral("Hi");
        setup.htmlBody = QStringLiteral("<p>Hi</p>");
        setup.doNotMail = std::make_shared<MailDoNotMailCheck>(store->doNotMailList(),
                                                               QStringLiteral("news@example.org"));
        RowCheck check(setup);
        check.addRow({"Ann", "ann@example.org", "", ""});
        check.addRow({"Bob", "bob@example.org", "", "boss@example.org; desk@example.org"});
        check.addRow({"Cy", "cy@example.org", "", ""});
        QCOMPARE(texts(check),
                 (QStringList{"1: ann@example.org is on the do-not-mail list (bounced "
                              "permanently). The row is skipped.",
                              "2: Left out as on the do-not-mail list: Cc boss@example.org (asked "
                              "to unsubscribe)."}));
        QCOMPARE(check.mailCount(), 2);
    }

    // A source full of the same problem keeps a bounded list and says how
    // much it left out.
    void findingsAreBounded() {
        RowCheck::Setup setup;
        setup.columnNames = {"Name", "EMail"};
        setup.emailColumn = 2;
        RowCheck check(setup);
        const qint64 rows = RowCheck::kMaxFindings + 5;
        for (qint64 i = 0; i < rows; ++i)
            check.addRow({"A", "bad"});
        QCOMPARE(check.findings().size(), RowCheck::kMaxFindings);
        QCOMPARE(check.findingsLeftOut(), 5);
        QCOMPARE(check.findings().last().row, RowCheck::kMaxFindings);
        QVERIFY(check.totalText().endsWith(" 5 more findings are not listed."));
    }

    // Files a list names outside the attachment folder (by a full path, by
    // "..", through a link) are listed first, and kept when the list is full.
    void filesOutsideTheFolderComeFirst() {
        TestHome home;
        writeReceiverFile(home, "12345", QStringLiteral("a.pdf"));
        QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), home.file(QStringLiteral("p.pdf"))));
        RowCheck::Setup setup = setupFor(home.path());
        setup.subject.clear();
        setup.htmlBody.clear();
        RowCheck check(setup);
        check.addRow({"Ann", "bad", "a.pdf", ""});
        check.addRow({"Bob", "bob@example.org", "/etc/passwd", ""});
        check.addRow({"Cy", "cy@example.org", "b.pdf", ""});
        check.addRow({"Di", "di@example.org", "a.pdf;../../../../../../../etc/passwd", ""});
        check.addRow({"Ed", "ed@example.org", "p.pdf", ""});
        const QString outside = QStringLiteral(" lies outside the folder %1; only files inside "
                                               "it can be attached. The row is skipped.")
                                    .arg(QDir::toNativeSeparators(home.path()));
        QCOMPARE(texts(check),
                 (QStringList{
                     "2: The file \"/etc/passwd\"" + outside,
                     "4: The file \"../../../../../../../etc/passwd\"" + outside,
                     "5: The file \"p.pdf\"" + outside,
                     "1: The address \"bad\" is not a valid e-mail address: the row is skipped.",
                     "3: The file \"b.pdf\" does not exist. The row is skipped.",
                 }));
        QCOMPARE(check.mailCount(), 0);

        RowCheck full(setup);
        for (qint64 i = 0; i < RowCheck::kMaxFindings; ++i)
            full.addRow({"A", "bad", "", ""});
        full.addRow({"Bob", "bob@example.org", "/etc/passwd", ""});
        QCOMPARE(full.findings().size(), RowCheck::kMaxFindings);
        QCOMPARE(full.findingsLeftOut(), 1);
        QCOMPARE(full.findings().first().row, RowCheck::kMaxFindings + 1);
    }

    void placeholders_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names"); // name, and "|" where a fallback follows
        QTest::newRow("plain and fallback") << "[A] [B|x]" << QStringList{"A", "B|"};
        QTest::newRow("empty name") << "[]" << QStringList{""};
        QTest::newRow("markup inside is no placeholder") << "[<b>A</b>]" << QStringList{};
        QTest::newRow("across lines is no placeholder") << "[A\nB]" << QStringList{};
        QTest::newRow("innermost pair") << "[[A]]" << QStringList{"A"};
        QTest::newRow("pipes after the first") << "[A|b|c]" << QStringList{"A|"};
    }

    void placeholders() {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QStringList found;
        for (const RowCheck::Placeholder& placeholder : RowCheck::placeholdersOf(text))
            found << placeholder.name + (placeholder.hasFallback ? "|" : "");
        QCOMPARE(found, names);
    }

    // The check reads the source as the sendout does, and stops when asked.
    void readsTheWholeSourceAndStops() {
        TestHome home;
        QByteArray bytes = "FirstName;EMail\r\n";
        for (int i = 0; i < 120; ++i)
            bytes += QStringLiteral("N%1;r%1@example.org\r\n").arg(i).toUtf8();
        const QString path = writeReceiverFile(home, bytes);
        const auto settings = ReceiverSourceSettings::textFile(path, "\r\n", ";", true);
        RowCheck::Setup setup;
        setup.columnNames = {"FirstName", "EMail"};
        setup.emailColumn = 2;
        setup.subject = QStringLiteral("Hi [FirstName]");

        RowCheck all(setup);
        TextFileRecordSource source(settings);
        int asked = 0;
        QStringList captions;
        QCOMPARE(all.readAll(
                     source, [&](const QString& text) { captions << text; },
                     [&] {
                         ++asked;
                         return false;
                     }),
                 RowCheck::Outcome::Completed);
        QCOMPARE(all.rowCount(), 120);
        QCOMPARE(all.mailCount(), 120);
        QCOMPARE(all.findings().size(), 0);
        QCOMPARE(asked, 2);
        QVERIFY(captions.contains(QStringLiteral("Checking the rows... 100 rows read")));

        RowCheck stopped(setup);
        TextFileRecordSource again(settings);
        QCOMPARE(stopped.readAll(
                     again, [](const QString&) {}, [] { return true; }),
                 RowCheck::Outcome::Stopped);
        QCOMPARE(stopped.rowCount(), 50);

        RowCheck missing(setup);
        TextFileRecordSource absent(
            ReceiverSourceSettings::textFile(home.file("absent.txt"), "\r\n", ";", true));
        QCOMPARE(missing.readAll(
                     absent, [](const QString&) {}, [] { return false; }),
                 RowCheck::Outcome::OpenFailed);
    }

    void csv_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "The file a.pdf"
                               << "The file a.pdf";
        QTest::newRow("quotes doubled") << "The file \"a.pdf\""
                                        << "\"The file \"\"a.pdf\"\"\"";
        QTest::newRow("comma") << "a, b"
                               << "\"a, b\"";
        QTest::newRow("line break") << "a\nb"
                                    << "\"a\nb\"";
        QTest::newRow("carriage return") << "a\rb"
                                         << "\"a\rb\"";
        QTest::newRow("leading space") << " a"
                                       << "\" a\"";
        QTest::newRow("semicolon plain") << "a;b"
                                         << "a;b";
        QTest::newRow("empty") << ""
                               << "";
    }

    void csv() {
        QFETCH(QString, field);
        QFETCH(QString, written);
        QCOMPARE(RowCheck::csvField(field), written);
    }

    void csvOfAList() {
        RowCheck::Setup setup;
        setup.columnNames = {"Name", "EMail"};
        setup.emailColumn = 2;
        setup.subject = QStringLiteral("[Nick]");
        RowCheck check(setup);
        check.addRow({"A", "a,b c@d.e"});
        const QStringList lines = check.toCsv().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("Row,Problem"));
        QCOMPARE(lines[1], QStringLiteral(",\"The draft holds [Nick], which names no column: it "
                                          "is sent as typed.\""));
        QCOMPARE(lines[2], QStringLiteral("1,\"The address \"\"a,b c@d.e\"\" is not a valid "
                                          "e-mail address: the row is skipped.\""));
        QCOMPARE(lines[3], "," + RowCheck::csvField(check.totalText()));
        QVERIFY(lines[3].startsWith(",\"1 row, 0 mails to be sent, about 0 bytes"));
        QCOMPARE(lines[4], QString());
    }
};

QTEST_GUILESS_MAIN(tst_RowCheck)
#include "tst_RowCheck.moc"
