#include "platform/mail/delivery/MailServer.h"

#include <QTest>

// The server name check and the URL that SMTP and IMAP both go through.
class tst_MailServer : public QObject {
    Q_OBJECT

private slots:
    void hostName_data();
    void hostName();
    void url_data();
    void url();
};

void tst_MailServer::hostName_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("valid");

    QTest::newRow("name") << "mail.example.org" << true;
    QTest::newRow("single label") << "localhost" << true;
    QTest::newRow("hyphen inside") << "smtp-out.example-mail.org" << true;
    QTest::newRow("upper case and digits") << "MX1.Example.ORG" << true;
    QTest::newRow("trailing dot") << "mail.example.org." << true;
    QTest::newRow("IPv4") << "127.0.0.1" << true;
    QTest::newRow("IPv6 loopback") << "::1" << true;
    QTest::newRow("IPv6 full") << "2001:db8:0:0:0:0:0:1" << true;
    QTest::newRow("IPv6 upper hex") << "2001:DB8::ABCD" << true;
    QTest::newRow("IPv6 with IPv4 tail") << "::ffff:192.0.2.1" << true;
    QTest::newRow("253 characters") << QString(253, QLatin1Char('a')) << true;

    QTest::newRow("empty") << "" << false;
    QTest::newRow("254 characters") << QString(254, QLatin1Char('a')) << false;
    QTest::newRow("leading dot") << ".example.org" << false;
    QTest::newRow("leading hyphen") << "-mail.example.org" << false;
    QTest::newRow("space inside") << "mail example.org" << false;
    QTest::newRow("leading space") << " mail.example.org" << false;
    QTest::newRow("trailing space") << "mail.example.org " << false;
    QTest::newRow("tab") << "mail\t.example.org" << false;
    QTest::newRow("line break") << "mail.example.org\r\nRCPT" << false;
    QTest::newRow("name with port") << "mail.example.org:25" << false;
    QTest::newRow("colon in a name") << "mail:example" << false;
    QTest::newRow("IPv6 in brackets") << "[::1]" << false;
    QTest::newRow("IPv6 zone") << "fe80::1%eth0" << false;
    QTest::newRow("IPv6 beyond hex") << "2001:db8::g1" << false;
    QTest::newRow("slash") << "mail.example.org/evil" << false;
    QTest::newRow("at") << "user@mail.example.org" << false;
    QTest::newRow("question mark") << "mail.example.org?x=1" << false;
    QTest::newRow("hash") << "mail.example.org#top" << false;
    QTest::newRow("percent") << "mail%2eexample.org" << false;
    QTest::newRow("backslash") << "mail\\example.org" << false;
    QTest::newRow("underscore") << "mail_out.example.org" << false;
    QTest::newRow("semicolon") << "mail.example.org;x" << false;
    QTest::newRow("ampersand") << "a&b.example.org" << false;
    QTest::newRow("scheme") << "smtp://mail.example.org" << false;
    QTest::newRow("beyond ASCII") << QString::fromUtf8("m\xc3\xa4il.example.org") << false;
    QTest::newRow("NUL") << QString(QStringLiteral("mail") + QChar(0) + QStringLiteral(".org"))
                         << false;
}

void tst_MailServer::hostName() {
    QFETCH(QString, host);
    QFETCH(bool, valid);
    QCOMPARE(MailServer::isHostName(host), valid);
}

void tst_MailServer::url_data() {
    QTest::addColumn<QByteArray>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("tls");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("protocols");

    const int none = int(MailServer::Tls::None);
    const int startTls = int(MailServer::Tls::StartTls);
    const int implicit = int(MailServer::Tls::Implicit);
    QTest::newRow("SMTP, STARTTLS")
        << QByteArray("smtp") << "mail.example.org" << 587 << startTls
        << QByteArray("smtp://mail.example.org:587/") << QByteArray("smtp,smtps");
    QTest::newRow("SMTP, TLS") << QByteArray("smtp") << "mail.example.org" << 465 << implicit
                               << QByteArray("smtps://mail.example.org:465/")
                               << QByteArray("smtp,smtps");
    QTest::newRow("SMTP, none, IPv4")
        << QByteArray("smtp") << "127.0.0.1" << 2525 << none << QByteArray("smtp://127.0.0.1:2525/")
        << QByteArray("smtp,smtps");
    QTest::newRow("SMTP, IPv6") << QByteArray("smtp") << "::1" << 25 << none
                                << QByteArray("smtp://[::1]:25/") << QByteArray("smtp,smtps");
    QTest::newRow("IMAP, TLS") << QByteArray("imap") << "imap.example.org" << 993 << implicit
                               << QByteArray("imaps://imap.example.org:993/")
                               << QByteArray("imap,imaps");
    QTest::newRow("IMAP, STARTTLS, IPv6")
        << QByteArray("imap") << "2001:db8::1" << 143 << startTls
        << QByteArray("imap://[2001:db8::1]:143/") << QByteArray("imap,imaps");
    QTest::newRow("IMAP, TLS, IPv6 with IPv4 tail")
        << QByteArray("imap") << "::ffff:192.0.2.1" << 993 << implicit
        << QByteArray("imaps://[::ffff:192.0.2.1]:993/") << QByteArray("imap,imaps");
}

void tst_MailServer::url() {
    QFETCH(QByteArray, scheme);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(int, tls);
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, protocols);

    MailServer server;
    server.scheme = scheme;
    server.host = host;
    server.port = port;
    server.tls = MailServer::Tls(tls);
    QVERIFY(MailServer::isHostName(host));
    QCOMPARE(server.url(), url);
    QCOMPARE(server.protocols(), protocols);
    QCOMPARE(server.encrypted(), server.tls != MailServer::Tls::None);
}

QTEST_GUILESS_MAIN(tst_MailServer)
#include "tst_MailServer.moc"
