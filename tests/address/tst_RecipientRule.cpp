#include "address/RecipientRule.h"

#include <QTest>

// The one reading of recipient lines and the one judgement of addresses.
class tst_RecipientRule : public QObject {
    Q_OBJECT

private slots:
    void addresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("envelope"); // empty: not usable
        QTest::addColumn<bool>("smtpUtf8");
        QTest::newRow("plain") << "ann@example.org"
                               << "ann@example.org" << false;
        QTest::newRow("case kept") << "Ann@Example.ORG"
                                   << "Ann@Example.ORG" << false;
        QTest::newRow("domain beyond ASCII") << "ann@bücher.example"
                                             << "ann@xn--bcher-kva.example" << false;
        QTest::newRow("local part beyond ASCII") << "änn@example.org"
                                                 << "änn@example.org" << true;
        QTest::newRow("plus and dots") << "a.b+c@x.y.z"
                                       << "a.b+c@x.y.z" << false;
        QTest::newRow("no at") << "ann.example.org"
                               << "" << false;
        QTest::newRow("empty local part") << "@example.org"
                                          << "" << false;
        QTest::newRow("double dot") << "ann@example..org"
                                    << "" << false;
        QTest::newRow("leading dot") << ".ann@example.org"
                                     << "" << false;
        QTest::newRow("space") << "ann smith@example.org"
                               << "" << false;
        QTest::newRow("comma") << "a,b@example.org"
                               << "" << false;
        QTest::newRow("underscore in domain") << "ann@exa_mple.org"
                                              << "" << false;
        QTest::newRow("hyphen ends a label") << "ann@example-.org"
                                             << "" << false;
        QTest::newRow("line break") << "ann@example.org\r\nBcc: x@y.z"
                                    << "" << false;
        QTest::newRow("too long") << QString(250, QLatin1Char('a')) + QStringLiteral("@example.org")
                                  << "" << false;
    }

    void addresses() {
        QFETCH(QString, address);
        QFETCH(QString, envelope);
        QFETCH(bool, smtpUtf8);
        const Mailbox mailbox = RecipientRule::mailbox(QString(), address);
        QCOMPARE(mailbox.isUsable(), !envelope.isEmpty());
        QCOMPARE(RecipientRule::isUsableAddress(address), !envelope.isEmpty());
        QCOMPARE(mailbox.envelopeAddress(), envelope);
        QCOMPARE(mailbox.needsSmtpUtf8(), smtpUtf8);
        QCOMPARE(mailbox.address(), address);
        // What the mailbox file keeps reads back the same, without the rule.
        QCOMPARE(Mailbox::restore(mailbox.name(), mailbox.address(), mailbox.envelopeAddress()),
                 mailbox);
        QCOMPARE(Mailbox::restore(mailbox.name(), mailbox.address(), mailbox.envelopeAddress())
                     .needsSmtpUtf8(),
                 smtpUtf8);
    }

    void lines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("usable");
        QTest::newRow("one") << "ann@example.org" << QStringList{""}
                             << QStringList{"ann@example.org"} << true;
        QTest::newRow("separators and spaces")
            << " a@x.org; b@y.org ,c@z.org;" << QStringList{"", "", ""}
            << QStringList{"a@x.org", "b@y.org", "c@z.org"} << true;
        QTest::newRow("names, quoted separators")
            << "Ann <a@x.org>; \"Smith; Bob\" <b@y.org>, \"Lee, \\\"Cy\\\"\" <c@z.org>"
            << QStringList{"Ann", "Smith; Bob", "Lee, \"Cy\""}
            << QStringList{"a@x.org", "b@y.org", "c@z.org"} << true;
        QTest::newRow("empty") << " ; " << QStringList{} << QStringList{} << false;
        QTest::newRow("one of two unusable") << "a@x.org; not an address" << QStringList{"", ""}
                                             << QStringList{"a@x.org", "not an address"} << false;
        QTest::newRow("two bracket pairs taken whole")
            << "<a@x.org>\r\nRCPT TO:<evil@y.org>" << QStringList{""}
            << QStringList{"<a@x.org>\r\nRCPT TO:<evil@y.org>"} << false;
        QTest::newRow("a line break between mailboxes")
            << "a@x.org;\r\n;b@y.org" << QStringList{"", "", ""}
            << QStringList{"a@x.org", "\r\n", "b@y.org"} << false;
        QTest::newRow("a line break in a name")
            << "\"Ann\r\nBcc: e@v.il\" <a@x.org>" << QStringList{""}
            << QStringList{"\"Ann\r\nBcc: e@v.il\" <a@x.org>"} << false;
    }

    void lines() {
        QFETCH(QString, line);
        QFETCH(QStringList, names);
        QFETCH(QStringList, addresses);
        QFETCH(bool, usable);
        const MailboxList mailboxes = RecipientRule::read(line);
        QStringList gotNames, gotAddresses;
        for (const Mailbox& mailbox : mailboxes) {
            gotNames << mailbox.name();
            gotAddresses << mailbox.address();
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotAddresses, addresses);
        QCOMPARE(RecipientRule::usable(line).has_value(), usable);
        QCOMPARE(allUsable(mailboxes), usable);
        // The line the mailboxes make reads back as the same mailboxes.
        if (usable)
            QCOMPARE(RecipientRule::read(toLine(mailboxes)), mailboxes);
    }

    void headerAddress() {
        QCOMPARE(RecipientRule::mailbox("", "ann@bücher.example").headerAddress(),
                 QStringLiteral("ann@xn--bcher-kva.example"));
        QCOMPARE(RecipientRule::mailbox("", "änn@bücher.example").headerAddress(),
                 QStringLiteral("änn@bücher.example"));
        QCOMPARE(RecipientRule::mailbox("Ann", "ann@example.org").toLine(),
                 QStringLiteral("Ann <ann@example.org>"));
    }
};

QTEST_GUILESS_MAIN(tst_RecipientRule)
#include "tst_RecipientRule.moc"
