#include "platform/mail/signin/MailSettingsLookup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kConfig = R"(<?xml version="1.0"?>
<clientConfig version="1.1">
  <emailProvider id="example.test">
    <domain>example.test</domain>
    <incomingServer type="imap">
      <hostname>imap.example.test</hostname><port>993</port><socketType>SSL</socketType>
      <username>%EMAILADDRESS%</username><authentication>password-cleartext</authentication>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>smtp.example.test</hostname><port>587</port><socketType>STARTTLS</socketType>
      <username>%EMAILLOCALPART%</username><authentication>password-cleartext</authentication>
    </outgoingServer>
  </emailProvider>
</clientConfig>
)";

} // namespace

// The look-up of server settings: the program's table, and autoconfig
// files from a local HTTPS server whose self-signed certificate the test
// trusts through the CA file option; the names resolve to 127.0.0.1.
class tst_MailSettingsLookup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void table_data();
    void table();
    void autoconfig_data();
    void autoconfig();
    void entitiesAreNeverExpanded();

private:
    void serve(const QString& host, const QString& path, const QByteArray& content);
    MailSettingsLookup::Options options() const;

    QTemporaryDir m_dir;
    QProcess m_server;
    int m_port = 0;
};

void tst_MailSettingsLookup::initTestCase() {
    const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                   "-days", "2", "-subj", "/CN=example.test", "-addext",
                   "subjectAltName=DNS:example.test,DNS:autoconfig.example.test,"
                   "DNS:broken.test,DNS:autoconfig.broken.test,DNS:moved.test,"
                   "DNS:autoconfig.moved.test,DNS:sameplace.test,DNS:autoconfig.sameplace.test,"
                   "DNS:nothing.test,DNS:autoconfig.nothing.test"});
    QVERIFY(openssl.waitForFinished(30000));
    QCOMPARE(openssl.exitCode(), 0);
    QDir().mkpath(m_dir.filePath(QStringLiteral("www")));
    m_server.setProgram(QStringLiteral("/usr/bin/python3"));
    m_server.setArguments({QStringLiteral(LETTERLOOM_HTTPS_TEST_SERVER), "--dir",
                           m_dir.filePath(QStringLiteral("www")), "--cert", cert, "--key", key});
    m_server.start();
    QVERIFY(m_server.waitForStarted());
    QByteArray out;
    while (!out.contains('\n') && m_server.waitForReadyRead(20000))
        out += m_server.readAllStandardOutput();
    QVERIFY2(out.startsWith("READY "), out.constData());
    m_port = out.mid(6).trimmed().toInt();
}

void tst_MailSettingsLookup::cleanupTestCase() {
    m_server.closeWriteChannel();
    if (!m_server.waitForFinished(5000))
        m_server.kill();
    m_server.waitForFinished(5000);
}

void tst_MailSettingsLookup::serve(const QString& host, const QString& path,
                                   const QByteArray& content) {
    const QString file = m_dir.filePath(QStringLiteral("www/") + host + path);
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
}

MailSettingsLookup::Options tst_MailSettingsLookup::options() const {
    MailSettingsLookup::Options o;
    o.port = m_port;
    o.timeout = std::chrono::seconds(5);
    o.caFile = m_dir.filePath(QStringLiteral("cert.pem"));
    for (const char* host :
         {"example.test", "autoconfig.example.test", "broken.test", "autoconfig.broken.test",
          "moved.test", "autoconfig.moved.test", "sameplace.test", "autoconfig.sameplace.test",
          "nothing.test", "autoconfig.nothing.test"})
        o.resolve << QStringLiteral("%1:%2:127.0.0.1").arg(QLatin1String(host)).arg(m_port);
    return o;
}

void tst_MailSettingsLookup::table_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("smtp");
    QTest::addColumn<QString>("imap");
    QTest::addColumn<int>("signIn");
    QTest::newRow("gmail") << "ann@gmail.com"
                           << "smtp.gmail.com"
                           << "imap.gmail.com" << int(SmtpAccount::SignIn::OAuth2);
    QTest::newRow("outlook.com") << "Ann@Outlook.com"
                                 << "smtp-mail.outlook.com"
                                 << "outlook.office365.com" << int(SmtpAccount::SignIn::OAuth2);
    QTest::newRow("hotmail") << "ann@hotmail.com"
                             << "smtp-mail.outlook.com"
                             << "outlook.office365.com" << int(SmtpAccount::SignIn::OAuth2);
    QTest::newRow("microsoft 365") << "ann@contoso.onmicrosoft.com"
                                   << "smtp.office365.com"
                                   << "outlook.office365.com" << int(SmtpAccount::SignIn::OAuth2);
    QTest::newRow("yahoo") << "ann@yahoo.com"
                           << "smtp.mail.yahoo.com"
                           << "imap.mail.yahoo.com" << int(SmtpAccount::SignIn::Password);
    QTest::newRow("icloud") << "ann@icloud.com"
                            << "smtp.mail.me.com"
                            << "imap.mail.me.com" << int(SmtpAccount::SignIn::Password);
    QTest::newRow("gmx") << "ann@gmx.de"
                         << "mail.gmx.net"
                         << "imap.gmx.net" << int(SmtpAccount::SignIn::Password);
    QTest::newRow("web.de") << "ann@web.de"
                            << "smtp.web.de"
                            << "imap.web.de" << int(SmtpAccount::SignIn::Password);
    QTest::newRow("fastmail") << "ann@fastmail.com"
                              << "smtp.fastmail.com"
                              << "imap.fastmail.com" << int(SmtpAccount::SignIn::Password);
    QTest::newRow("mailbox.org") << "ann@mailbox.org"
                                 << "smtp.mailbox.org"
                                 << "imap.mailbox.org" << int(SmtpAccount::SignIn::Password);
}

void tst_MailSettingsLookup::table() {
    QFETCH(QString, address);
    QFETCH(QString, smtp);
    QFETCH(QString, imap);
    QFETCH(int, signIn);
    const auto found = MailSettingsLookup::fromTable(address);
    QVERIFY(found);
    SmtpAccount account;
    account.senderName = QStringLiteral("Ann");
    MailSettingsLookup::apply(*found, account);
    QCOMPARE(account.host, smtp);
    QCOMPARE(account.imap.host, imap);
    QCOMPARE(int(account.signIn), signIn);
    QCOMPARE(account.user, address);
    QCOMPARE(account.senderName, QStringLiteral("Ann")); // the rest stays
}

void tst_MailSettingsLookup::autoconfig_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("smtp"); // empty: nothing found
    QTest::addColumn<QString>("words");

    QTest::newRow("autoconfig host") << "ann@example.test"
                                     << "smtp.example.test"
                                     << "";
    QTest::newRow("well-known on the domain") << "ann@sameplace.test"
                                              << "smtp.example.test"
                                              << "";
    QTest::newRow("malformed") << "ann@broken.test"
                               << ""
                               << "not readable XML";
    QTest::newRow("redirect elsewhere") << "ann@moved.test"
                                        << ""
                                        << "not followed";
    QTest::newRow("none there") << "ann@nothing.test"
                                << ""
                                << "HTTP 404";
}

void tst_MailSettingsLookup::autoconfig() {
    QFETCH(QString, address);
    QFETCH(QString, smtp);
    QFETCH(QString, words);
    serve(QStringLiteral("autoconfig.example.test"), QStringLiteral("/mail/config-v1.1.xml"),
          kConfig);
    serve(QStringLiteral("sameplace.test"),
          QStringLiteral("/.well-known/autoconfig/mail/config-v1.1.xml"), kConfig);
    serve(QStringLiteral("autoconfig.broken.test"), QStringLiteral("/mail/config-v1.1.xml"),
          "<clientConfig><emailProvider><outgoingServer type=\"smtp\"><hostname>x");
    serve(QStringLiteral("broken.test"),
          QStringLiteral("/.well-known/autoconfig/mail/config-v1.1.xml"), "not xml at all <<<");
    serve(QStringLiteral("autoconfig.moved.test"), QStringLiteral("/REDIRECT"),
          "https://evil.test/mail/config-v1.1.xml");
    serve(QStringLiteral("moved.test"), QStringLiteral("/REDIRECT"),
          "https://evil.test/.well-known/autoconfig/mail/config-v1.1.xml");

    const MailSettingsLookup::Result result = MailSettingsLookup::lookUp(address, options());
    if (smtp.isEmpty()) {
        QVERIFY(!result.settings);
        QVERIFY2(result.error.contains(words), qPrintable(result.error));
        return;
    }
    QVERIFY2(result.settings, qPrintable(result.error));
    QCOMPARE(result.settings->smtpHost, smtp);
    QCOMPARE(result.settings->smtpPort, 587);
    QCOMPARE(result.settings->smtpSecurity, SmtpAccount::Security::StartTls);
    QCOMPARE(result.settings->user, QStringLiteral("ann"));
    QCOMPARE(result.settings->imapHost, QStringLiteral("imap.example.test"));
    QCOMPARE(result.settings->imapSecurity, ImapAccount::Security::Tls);
}

void tst_MailSettingsLookup::entitiesAreNeverExpanded() {
    const QByteArray bomb = R"(<?xml version="1.0"?>
<!DOCTYPE clientConfig [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>
<clientConfig><emailProvider><outgoingServer type="smtp"><hostname>&b;</hostname>
<port>587</port><socketType>STARTTLS</socketType></outgoingServer></emailProvider></clientConfig>)";
    QString error;
    QVERIFY(!MailSettingsLookup::readAutoconfig(bomb, QStringLiteral("ann@example.test"), &error));
    QVERIFY2(error.contains(QLatin1String("document type")), qPrintable(error));
}

QTEST_GUILESS_MAIN(tst_MailSettingsLookup)
#include "tst_MailSettingsLookup.moc"
