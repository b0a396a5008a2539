#include "platform/mail/imap/BounceReport.h"
#include "platform/mail/imap/ImapMailboxName.h"
#include "platform/mail/imap/ImapValue.h"

#include "BounceFixtures.h"

#include <QTest>

// The reading of bounce reports and of the IMAP wire, without a server.
class tst_BounceReport : public QObject {
    Q_OBJECT

private:
    // The report as BounceCheck reads it: the header, and the parts it fetches.
    static std::optional<BounceReport> read(const QByteArray& mail) {
        const qsizetype end = mail.indexOf("\r\n\r\n");
        const QByteArray header = mail.left(end + 4);
        const QByteArray body = mail.mid(end + 4);
        switch (BounceReport::shapeOf(header)) {
        case BounceReport::Shape::DeliveryStatus: {
            // Parts 2 and 3 by their boundaries, bodies only.
            const QByteArray boundary =
                "\r\n--" + header.mid(header.indexOf("boundary=\"") + 10).split('"').first();
            QList<QByteArray> bodies;
            const QByteArray all = "\r\n" + body;
            qsizetype at = all.indexOf(boundary);
            while (at >= 0) {
                const qsizetype next = all.indexOf(boundary, at + boundary.size());
                const QByteArray part =
                    all.mid(at + boundary.size(), next < 0 ? -1 : next - at - boundary.size());
                const qsizetype blank = part.indexOf("\r\n\r\n");
                bodies << (blank >= 0 ? part.mid(blank + 4) : QByteArray());
                at = next;
            }
            return BounceReport::fromDeliveryStatus(header, bodies.value(1), bodies.value(2));
        }
        case BounceReport::Shape::PlainText:
            return BounceReport::fromPlainText(header, body);
        case BounceReport::Shape::None:
            break;
        }
        return std::nullopt;
    }

private slots:
    void reports_data() {
        QTest::addColumn<QByteArray>("mail");
        QTest::addColumn<bool>("bounce");
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<QString>("messageId");
        QTest::addColumn<QString>("reason");
        const QString to = QStringLiteral("ann@example.com");
        const QString id = QStringLiteral("abc123@letterloom.localhost");
        QTest::newRow("RFC 3464") << BounceFixtures::rfc3464(to, id) << true << to << id
                                  << "550 5.1.1 <ann@example.com>... Mailbox unknown";
        QTest::newRow("Postfix, folded diagnostic")
            << BounceFixtures::postfix(to, id) << true << to << id
            << "552 5.2.2 <ann@example.com>: Recipient address rejected: Mailbox full, over quota";
        QTest::newRow("Exim, plain text")
            << BounceFixtures::exim(to, id) << true << to << id
            << "host mx.example.com [192.0.2.9] SMTP error from remote mail server after RCPT "
               "TO:<ann@example.com>: 550 5.1.1 User unknown";
        QTest::newRow("a delay is no bounce")
            << BounceFixtures::rfc3464(to, id, "delayed", "4.4.7") << false << ""
            << ""
            << "";
        QTest::newRow("a success is no bounce")
            << BounceFixtures::rfc3464(to, id, "delivered", "2.0.0") << false << ""
            << ""
            << "";
        QTest::newRow("ordinary mail") << BounceFixtures::ordinary("Hello") << false << ""
                                       << ""
                                       << "";
        QByteArray garbled = BounceFixtures::rfc3464(to, id);
        garbled.replace("Final-Recipient", "Xinal").replace("Original-Recipient", "Xriginal");
        QTest::newRow("no recipient in the report") << garbled << false << ""
                                                    << ""
                                                    << "";
        QByteArray truncated = BounceFixtures::rfc3464(to, id);
        truncated.truncate(truncated.indexOf("Reporting-MTA"));
        QTest::newRow("cut off before the status") << truncated << false << ""
                                                   << ""
                                                   << "";
    }

    void reports() {
        QFETCH(QByteArray, mail);
        QFETCH(bool, bounce);
        const std::optional<BounceReport> report = read(mail);
        QCOMPARE(report.has_value(), bounce);
        if (!bounce)
            return;
        QFETCH(QString, recipient);
        QFETCH(QString, messageId);
        QFETCH(QString, reason);
        QCOMPARE(report->failures.size(), 1);
        QCOMPARE(report->failures[0].recipient, recipient);
        QCOMPARE(report->failures[0].reason, reason);
        QCOMPARE(report->messageId, messageId);
        QVERIFY(report->date.isValid());
    }

    void mailboxNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("ASCII") << "Sent Items" << QByteArray("Sent Items");
        QTest::newRow("ampersand") << "Tom & Jerry" << QByteArray("Tom &- Jerry");
        QTest::newRow("accent") << QStringLiteral("Envoyés") << QByteArray("Envoy&AOk-s");
        QTest::newRow("umlauts") << QStringLiteral("Rückläufer")
                                 << QByteArray("R&APw-ckl&AOQ-ufer");
        QTest::newRow("CJK") << QStringLiteral("台北") << QByteArray("&U,BTFw-");
    }

    void mailboxNames() {
        QFETCH(QString, name);
        QFETCH(QByteArray, wire);
        QCOMPARE(ImapMailboxName::encode(name), wire);
        QCOMPARE(ImapMailboxName::decode(wire), name);
    }

    void fetchResponse() {
        const QByteArray wire =
            "12 FETCH (UID 40 BODY[HEADER.FIELDS (MESSAGE-ID)]<0> {10}\r\nab\r\n\"c)(\r\n "
            "FLAGS (\\Seen) X \"q\\\"t\")";
        const auto values = ImapValue::parse(wire);
        QVERIFY(values);
        QCOMPARE(values->size(), 3);
        const ImapValue& fetch = values->at(2);
        QCOMPARE(fetch.valueOf("uid")->text, QByteArray("40"));
        QCOMPARE(fetch.valueOf("BODY[HEADER.FIELDS (MESSAGE-ID)]")->text,
                 QByteArray("ab\r\n\"c)(\r\n"));
        QVERIFY(fetch.valueOf("FLAGS")->items.first().isAtom("\\seen"));
        QCOMPARE(fetch.valueOf("X")->text, QByteArray("q\"t"));
        // A literal longer than what follows, and a list never closed, are malformed.
        QVERIFY(!ImapValue::parse("1 FETCH (BODY[] {99}\r\nshort)"));
        QVERIFY(!ImapValue::parse("1 FETCH (UID 3"));
        QVERIFY(!ImapValue::parse(QByteArray(200, '(')));
    }
};

QTEST_GUILESS_MAIN(tst_BounceReport)
#include "tst_BounceReport.moc"
