#include "letter/UnsubscribeToken.h"
#include "platform/mail/imap/BounceCheck.h"
#include "platform/mail/imap/BounceReport.h"
#include "platform/mail/imap/UnsubscribeReply.h"

#include "FakeBounceMarks.h"

#include <QTest>

// Which rows a bounce report turns "bounced", recorded through the record's
// narrow interface, without a server.
class tst_BounceCheck : public QObject {
    Q_OBJECT

private slots:
    void unsubscribeReply_data();
    void unsubscribeReply();
    void record_data() {
        QTest::addColumn<QString>("messageId");
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<bool>("dated");
        QTest::addColumn<int>("bounced");
        // The record knows the mail <ours@x> and a mail to ann@example.com.
        QTest::newRow("by Message-ID, every recipient")
            << "ours@x" << QStringList{"bob@example.com", "cid@example.com"} << true << 2;
        QTest::newRow("by recipient without a Message-ID")
            << "" << QStringList{"ann@example.com", "bob@example.com"} << true << 1;
        QTest::newRow("a Message-ID the program never sent")
            << "stranger@x" << QStringList{"ann@example.com"} << true << 0;
        QTest::newRow("no date: as of now")
            << "ours@x" << QStringList{"bob@example.com"} << false << 1;
        QTest::newRow("no failures") << "ours@x" << QStringList{} << true << 0;
    }

    void record() {
        QFETCH(QString, messageId);
        QFETCH(QStringList, recipients);
        QFETCH(bool, dated);
        QFETCH(int, bounced);
        BounceReport report;
        report.messageId = messageId;
        if (dated)
            report.date = QDateTime(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC);
        for (const QString& recipient : recipients)
            report.failures.append({recipient, QStringLiteral("550 gone: ") + recipient});
        FakeBounceMarks marks({QStringLiteral("ours@x")}, {QStringLiteral("ann@example.com")});
        const QDateTime before = QDateTime::currentDateTimeUtc();

        int counted = 0;
        BounceCheck::record(report, marks, counted);
        QCOMPARE(counted, bounced);

        const QList<FakeBounceMarks::Mark> asked = marks.asked();
        QCOMPARE(asked.size(), recipients.size());
        for (int i = 0; i < asked.size(); ++i) {
            QCOMPARE(asked[i].messageId, messageId);
            QCOMPARE(asked[i].recipient, recipients[i]);
            QCOMPARE(asked[i].reason, QStringLiteral("550 gone: ") + recipients[i]);
            if (dated)
                QCOMPARE(asked[i].reported, report.date);
            else
                QVERIFY(asked[i].reported >= before &&
                        asked[i].reported <= QDateTime::currentDateTimeUtc());
        }
    }

    // A record that cannot be written says so; the check reports it for the folder.
    void recordThatCannotBeWritten() {
        BounceReport report;
        report.messageId = QStringLiteral("ours@x");
        report.failures.append({QStringLiteral("bob@example.com"), QStringLiteral("550 gone")});
        FakeBounceMarks marks({QStringLiteral("ours@x")});
        marks.fail(QStringLiteral("Cannot record the bounce: disk I/O error"));
        int counted = 0;
        QVERIFY_THROWS_EXCEPTION(MailStoreError, BounceCheck::record(report, marks, counted));
        QCOMPARE(counted, 0);
        QVERIFY(marks.asked().isEmpty());
    }
};

namespace {
const QByteArray kKey = QByteArray(32, '\x5a');
const QString kSender = QStringLiteral("news@example.org");
QByteArray tokenOf(const char* address) {
    return UnsubscribeToken::make(kKey, QString::fromLatin1(address)).toLatin1();
}
} // namespace

void tst_BounceCheck::unsubscribeReply_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("acceptPlain");
    QTest::addColumn<QString>("listed"); // the address that may be listed; empty: none

    const QByteArray to = "To: news@example.org\r\n";
    QTest::newRow("token of the sender")
        << "From: Ann <ann@Example.COM>\r\n" + to + "Subject: unsubscribe " +
               tokenOf("ann@example.com") + "\r\n"
        << false << "ann@example.com";
    QTest::newRow("token in a reply")
        << "From: ann@example.com\r\n" + to + "Subject: Re: unsubscribe " +
               tokenOf("ann@example.com") + "\r\n"
        << false << "ann@example.com";
    QTest::newRow("token of another sender")
        << "From: eve@example.net\r\n" + to + "Subject: unsubscribe " + tokenOf("ann@example.com") +
               "\r\n"
        << true << "";
    QTest::newRow("token that does not verify")
        << "From: ann@example.com\r\n" + to + "Subject: unsubscribe AAAAAAAAAAAAAAAAAAAAAA\r\n"
        << true << "";
    QTest::newRow("two From lines")
        << "From: eve@example.net\r\nFrom: ann@example.com\r\n" + to + "Subject: unsubscribe " +
               tokenOf("ann@example.com") + "\r\n"
        << true << "";
    QTest::newRow("plain, not accepted")
        << "From: ann@example.com\r\n" + to + "Subject: unsubscribe\r\n"
        << false << "";
    QTest::newRow("plain, accepted")
        << "From: ann@example.com\r\n" + to + "Subject: unsubscribe\r\n"
        << true << "ann@example.com";
    QTest::newRow("plain, not to the sender")
        << QByteArray("From: ann@example.com\r\nTo: other@example.org\r\n"
                      "Subject: unsubscribe\r\n")
        << true << "";
    QTest::newRow("more than the word")
        << "From: ann@example.com\r\n" + to + "Subject: please unsubscribe me\r\n"
        << true << "";
    QTest::newRow("address of 1000 characters")
        << "From: " + QByteArray(990, 'a') + "@example.com\r\n" + to + "Subject: unsubscribe\r\n"
        << true << "";
}

// Which replies may put their sender on the list: a token must verify for
// the From address, a plain reply only where the account accepts it.
void tst_BounceCheck::unsubscribeReply() {
    QFETCH(QByteArray, header);
    QFETCH(bool, acceptPlain);
    QFETCH(QString, listed);
    const std::optional<UnsubscribeReply> reply = UnsubscribeReply::fromHeader(header, acceptPlain);
    const bool genuine = reply && reply->isGenuine(kKey, kSender);
    QCOMPARE(genuine ? reply->address : QString(), listed);
}

QTEST_GUILESS_MAIN(tst_BounceCheck)
#include "tst_BounceCheck.moc"
