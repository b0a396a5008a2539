#include "platform/mail/imap/BounceCheck.h"
#include "platform/mail/imap/BounceReport.h"

#include "FakeBounceMarks.h"

#include <QTest>

// Which rows a bounce report turns "bounced", recorded through the record's
// narrow interface, without a server.
class tst_BounceCheck : public QObject {
    Q_OBJECT

private slots:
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

QTEST_GUILESS_MAIN(tst_BounceCheck)
#include "tst_BounceCheck.moc"
