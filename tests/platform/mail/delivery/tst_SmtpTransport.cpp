#include "ParsedMessage.h"
#include "SmtpTestServer.h"

#include "address/RecipientRule.h"
#include "platform/mail/delivery/MimeMessageBuilder.h"
#include "platform/mail/delivery/PasswordSource.h"
#include "platform/mail/delivery/SmtpTransport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <thread>

namespace {

using Outcome = DeliveryResult::Outcome;

SmtpAccount accountFor(quint16 port, SmtpAccount::Security security = SmtpAccount::Security::None) {
    SmtpAccount a;
    a.host = QStringLiteral("127.0.0.1");
    a.port = port;
    a.security = security;
    a.senderAddress = QStringLiteral("sender@example.org");
    a.senderName = QStringLiteral("Sender");
    return a;
}

Letter message(int n, const QString& to = QStringLiteral("reader@example.com")) {
    Letter m;
    m.messageId = QStringLiteral("item%1@example.org").arg(n);
    m.to = RecipientRule::read(to);
    m.subject = QStringLiteral("Letter %1 — Grüße").arg(n);
    // A line of a single dot and one starting with dots must survive SMTP's end-of-data marker.
    m.htmlBody = QStringLiteral("<p>Hello %1</p>\n.\n..dots\n<p>Bye</p>").arg(n);
    return m;
}

// Builds the letter and hands it over as the delivery worker does: from the
// account's sender.
DeliveryResult send(SmtpTransport& transport, const Letter& letter) {
    const Mailbox from = transport.account().sender();
    return transport.deliver(Envelope::of(letter, from), MimeMessageBuilder::build(letter, from));
}

SmtpTransport::Timeouts quickTimeouts() {
    SmtpTransport::Timeouts t;
    t.connect = std::chrono::seconds(5);
    t.stalled = std::chrono::seconds(10);
    t.reply = std::chrono::seconds(10);
    return t;
}

const char* outcomeName(Outcome o) {
    switch (o) {
    case Outcome::Delivered:
        return "Delivered";
    case Outcome::Temporary:
        return "Temporary";
    case Outcome::Permanent:
        return "Permanent";
    }
    return "?";
}

// A password source with a fixed answer, so the tests never reach a real keyring.
class FixedPasswords : public PasswordSource {
public:
    explicit FixedPasswords(std::optional<QString> password) : m_password(std::move(password)) {}
    std::optional<QString> lookup(const SmtpAccount&) const override { return m_password; }

private:
    std::optional<QString> m_password;
};

} // namespace

class tst_SmtpTransport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void deliversManyOnOneConnection();
    void envelopeFromAccountAndRecipientLine();
    void refusals_data();
    void refusals();
    void accountProblems_data();
    void accountProblems();
    void unusableRecipientIsNeverSent_data();
    void unusableRecipientIsNeverSent();
    void serverDownThenUp();
    void serverRestartBetweenMessages();
    void silentServerTimesOut();
    void closingSessionRetriedOnFreshConnection();
    void givenUpSessionClosesWithoutWaiting_data();
    void givenUpSessionClosesWithoutWaiting();
    void security_data();
    void security();

private:
    QTemporaryDir m_certDir;
    QString m_cert;
    QString m_key;
};

void tst_SmtpTransport::initTestCase() {
    m_cert = m_certDir.filePath(QStringLiteral("cert.pem"));
    m_key = m_certDir.filePath(QStringLiteral("key.pem"));
    const int rc = QProcess::execute(QStringLiteral("openssl"),
                                     {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                      m_key, "-out", m_cert, "-days", "2", "-subj", "/CN=localhost",
                                      "-addext", "subjectAltName=IP:127.0.0.1"});
    QCOMPARE(rc, 0);
}

void tst_SmtpTransport::deliversManyOnOneConnection() {
    SmtpTestServer server;
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    SmtpTransport transport(accountFor(server.port()), nullptr, quickTimeouts());
    const int count = 25;
    for (int i = 0; i < count; ++i) {
        const DeliveryResult r =
            send(transport, message(i, QStringLiteral("reader%1@example.com").arg(i)));
        QVERIFY2(r.outcome == Outcome::Delivered, qPrintable(r.serverReply));
        QVERIFY2(r.serverReply.startsWith(QLatin1String("250")), qPrintable(r.serverReply));
    }
    QCOMPARE(transport.connectionsOpened(), 1L);
    QCOMPARE(server.events().count(QStringLiteral("EHLO")), 1);

    const auto received = server.received();
    QCOMPARE(received.size(), count);
    for (int i = 0; i < count; ++i) {
        const Letter sent = message(i);
        QCOMPARE(received[i].to, QStringList{QStringLiteral("reader%1@example.com").arg(i)});
        const ParsedMessage p = ParsedMessage::parse(received[i].content);
        QVERIFY(p.ok);
        QCOMPARE(p.subject, sent.subject);
        QCOMPARE(p.toAddresses, QStringList{QStringLiteral("reader%1@example.com").arg(i)});
        QCOMPARE(p.contentType, QStringLiteral("multipart/alternative"));
        QCOMPARE(p.htmlText, QString(sent.htmlBody).replace("\n", "\r\n"));
        QCOMPARE(p.plainText, QStringLiteral("Hello %1\r\n\r\n. ..dots\r\n\r\nBye").arg(i));
    }
}

void tst_SmtpTransport::envelopeFromAccountAndRecipientLine() {
    SmtpTestServer server;
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    SmtpAccount account = accountFor(server.port());
    account.senderAddress = QStringLiteral("bounces@example.org");
    SmtpTransport transport(account, nullptr, quickTimeouts());
    const DeliveryResult r = send(
        transport,
        message(1, QStringLiteral(
                       "Ann <ann@example.com>; \"Lee, Bo\" <bo@example.net>, cy@example.com")));
    QVERIFY2(r.outcome == Outcome::Delivered, qPrintable(r.serverReply));
    const auto received = server.received();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0].from, QStringLiteral("bounces@example.org"));
    QCOMPARE(received[0].to, QStringList({"ann@example.com", "bo@example.net", "cy@example.com"}));
}

void tst_SmtpTransport::refusals_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("nextGoesOut");
    // A temporary refusal of this message alone, which need not hold the others.
    QTest::addColumn<bool>("onlyThisMessage");

    QTest::newRow("recipient 450")
        << QStringList{"--rcpt-reply", "450 4.2.1 Mailbox busy", "--refuse", "bad@"}
        << int(Outcome::Temporary) << "450 4.2.1 Mailbox busy" << true << true;
    QTest::newRow("recipient 421")
        << QStringList{"--rcpt-reply", "421 4.3.2 Too busy, closing", "--refuse", "bad@"}
        << int(Outcome::Temporary) << "421 4.3.2 Too busy, closing" << true << false;
    QTest::newRow("recipient 550")
        << QStringList{"--rcpt-reply", "550 5.1.1 No such user", "--refuse", "bad@"}
        << int(Outcome::Permanent) << "550 5.1.1 No such user" << true << false;
    QTest::newRow("data 451") << QStringList{"--data-reply", "451 4.3.0 Try later"}
                              << int(Outcome::Temporary) << "451 4.3.0 Try later" << false << true;
    QTest::newRow("data 554") << QStringList{"--data-reply", "554 5.6.0 Content refused"}
                              << int(Outcome::Permanent) << "554 5.6.0 Content refused" << false
                              << false;
    // Refusals that would hit every message alike keep the mail queued.
    QTest::newRow("sender 553") << QStringList{"--mail-reply", "553 5.7.1 Sender not owned by you"}
                                << int(Outcome::Temporary) << "553 5.7.1 Sender not owned by you"
                                << false << false;
    QTest::newRow("sender 451") << QStringList{"--mail-reply", "451 4.3.2 Too busy"}
                                << int(Outcome::Temporary) << "451 4.3.2 Too busy" << false
                                << false;
    QTest::newRow("sender 552 message too big")
        << QStringList{"--mail-reply", "552 5.3.4 Message too big"} << int(Outcome::Permanent)
        << "552 5.3.4 Message too big" << false << false;
    QTest::newRow("login required 530") << QStringList{"--auth", "user:secret"}
                                        << int(Outcome::Temporary) << "530 5.7.0" << false << false;
}

void tst_SmtpTransport::refusals() {
    QFETCH(QStringList, options);
    QFETCH(int, outcome);
    QFETCH(QString, reply);
    QFETCH(bool, nextGoesOut);
    QFETCH(bool, onlyThisMessage);
    SmtpTestServer server(options);
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    SmtpTransport transport(accountFor(server.port()), nullptr, quickTimeouts());

    const DeliveryResult r = send(transport, message(1, QStringLiteral("bad@example.com")));
    QCOMPARE(outcomeName(r.outcome), outcomeName(Outcome(outcome)));
    QVERIFY2(r.serverReply.startsWith(reply), qPrintable(r.serverReply));
    QCOMPARE(r.onlyThisMessage, onlyThisMessage);

    // The refusal of one message leaves the transport able to send the next.
    if (nextGoesOut) {
        const DeliveryResult next = send(transport, message(2, QStringLiteral("good@example.com")));
        QVERIFY2(next.outcome == Outcome::Delivered, qPrintable(next.serverReply));
        QCOMPARE(server.received().size(), 1);
    } else {
        QCOMPARE(server.received().size(), 0);
    }
}

void tst_SmtpTransport::accountProblems_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("reply");
    QTest::newRow("no server") << ""
                               << "a@example.org"
                               << "No SMTP server is set up.";
    QTest::newRow("path in server name") << "mail.example.org/x?y"
                                         << "a@example.org"
                                         << "The SMTP server name";
    QTest::newRow("login in server name") << "user@mail.example.org"
                                          << "a@example.org"
                                          << "The SMTP server name";
    QTest::newRow("sender with line break") << "127.0.0.1"
                                            << "a@example.org\r\nRCPT TO:<b@c.d>"
                                            << "The sender address";
}

void tst_SmtpTransport::accountProblems() {
    // A setting that cannot work keeps the mail queued, and nothing is sent.
    QFETCH(QString, host);
    QFETCH(QString, sender);
    QFETCH(QString, reply);
    SmtpTestServer server;
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    SmtpAccount account = accountFor(server.port());
    account.host = host;
    account.senderAddress = sender;
    SmtpTransport transport(account, nullptr, quickTimeouts());
    const DeliveryResult r = send(transport, message(1));
    QCOMPARE(outcomeName(r.outcome), outcomeName(Outcome::Temporary));
    QVERIFY2(r.serverReply.startsWith(reply), qPrintable(r.serverReply));
    QVERIFY(!r.serverReply.contains(QLatin1Char('\n')));
    QVERIFY(server.received().isEmpty());
}

void tst_SmtpTransport::unusableRecipientIsNeverSent_data() {
    QTest::addColumn<QString>("to");
    QTest::newRow("CRLF then a header") << "ann@example.com\r\nBcc: evil@attacker.test";
    QTest::newRow("CRLF then a command") << "<ann@example.com>\r\nRCPT TO:<evil@attacker.test>";
    QTest::newRow("no address") << " ; ";
    QTest::newRow("one of two unusable") << "ann@example.com; evil attacker.test";
}

void tst_SmtpTransport::unusableRecipientIsNeverSent() {
    QFETCH(QString, to);
    SmtpTestServer server;
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    SmtpTransport transport(accountFor(server.port()), nullptr, quickTimeouts());
    const DeliveryResult r = send(transport, message(1, to));
    QCOMPARE(outcomeName(r.outcome), outcomeName(Outcome::Permanent));
    QVERIFY(!r.serverReply.contains(QLatin1Char('\n')));
    QVERIFY(server.received().isEmpty());
}

void tst_SmtpTransport::serverDownThenUp() {
    const quint16 port = SmtpTestServer::freePort();
    SmtpTransport transport(accountFor(port), nullptr, quickTimeouts());
    const DeliveryResult down = send(transport, message(1));
    QCOMPARE(outcomeName(down.outcome), outcomeName(Outcome::Temporary));
    QVERIFY(!down.serverReply.isEmpty());

    SmtpTestServer server({}, port);
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    for (int i = 1; i <= 3; ++i) {
        const DeliveryResult up = send(transport, message(i));
        QVERIFY2(up.outcome == Outcome::Delivered, qPrintable(up.serverReply));
    }
    QCOMPARE(server.received().size(), 3);
}

void tst_SmtpTransport::serverRestartBetweenMessages() {
    // The kept connection dies with the first server; the next message goes
    // out over a new one without being reported as a failure.
    const quint16 port = SmtpTestServer::freePort();
    SmtpTransport transport(accountFor(port), nullptr, quickTimeouts());
    {
        SmtpTestServer first({}, port);
        QVERIFY2(first.isRunning(), qPrintable(first.errorText()));
        QCOMPARE(outcomeName(send(transport, message(1)).outcome), outcomeName(Outcome::Delivered));
    }
    SmtpTestServer second({}, port);
    QVERIFY2(second.isRunning(), qPrintable(second.errorText()));
    const DeliveryResult r = send(transport, message(2));
    QVERIFY2(r.outcome == Outcome::Delivered, qPrintable(r.serverReply));
    QCOMPARE(second.received().size(), 1);
    QCOMPARE(transport.connectionsOpened(), 2L);
}

void tst_SmtpTransport::silentServerTimesOut() {
    // A server that takes the connection and never answers must not hold the
    // delivery thread: the reply timeout ends the try as a temporary failure.
    SmtpTestServer server({"--silent"});
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    SmtpTransport::Timeouts timeouts;
    timeouts.connect = std::chrono::seconds(2);
    timeouts.stalled = std::chrono::seconds(2);
    timeouts.reply = std::chrono::seconds(2);
    SmtpTransport transport(accountFor(server.port()), nullptr, timeouts);
    const DeliveryResult r = send(transport, message(1));
    QCOMPARE(outcomeName(r.outcome), outcomeName(Outcome::Temporary));
    QVERIFY(!r.serverReply.isEmpty());
}

void tst_SmtpTransport::closingSessionRetriedOnFreshConnection() {
    // The server ends a kept session with 421 before taking the message: the
    // message goes out at once over a new connection instead of waiting for a retry.
    SmtpTestServer server({"--tire-after", "2"});
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    SmtpTransport transport(accountFor(server.port()), nullptr, quickTimeouts());
    for (int i = 1; i <= 5; ++i) {
        const DeliveryResult r = send(transport, message(i));
        QVERIFY2(r.outcome == Outcome::Delivered, qPrintable(r.serverReply));
    }
    QCOMPARE(server.received().size(), 5);
    QCOMPARE(transport.connectionsOpened(), 3L);
}

void tst_SmtpTransport::givenUpSessionClosesWithoutWaiting_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("timed out") << false;
    QTest::newRow("cancelled") << true;
}

void tst_SmtpTransport::givenUpSessionClosesWithoutWaiting() {
    // The server takes the message and never answers its end. Once the try
    // is given up, ending the session must not wait for the server's answer
    // to QUIT: the server's reply timeout here is ten minutes, so a close
    // that waits for it holds the next message (or the program's end) for
    // that long.
    QFETCH(bool, cancel);
    SmtpTestServer server({"--stall-data"});
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    SmtpTransport::Timeouts timeouts;
    timeouts.connect = std::chrono::seconds(5);
    timeouts.stalled = std::chrono::seconds(cancel ? 600 : 2);
    timeouts.reply = std::chrono::seconds(600);
    SmtpTransport transport(accountFor(server.port()), nullptr, timeouts);
    std::thread canceller;
    if (cancel) {
        canceller = std::thread([&] {
            while (!server.events().contains(QStringLiteral("DATA stalled")))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            transport.cancel();
        });
    }
    auto done = std::async(std::launch::async, [&] {
        const DeliveryResult r = send(transport, message(1));
        transport.close();
        return r;
    });
    const bool ended = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (canceller.joinable())
        canceller.join();
    QVERIFY2(ended, "closing a given-up session waited for the server");
    const DeliveryResult r = done.get();
    QCOMPARE(outcomeName(r.outcome), outcomeName(Outcome::Temporary));
    QVERIFY2(r.serverReply.startsWith(cancel ? "Sending was given up." : "Operation too slow"),
             qPrintable(r.serverReply));
}

void tst_SmtpTransport::security_data() {
    QTest::addColumn<QString>("serverTls"); // "", "starttls" or "implicit"
    QTest::addColumn<QString>("serverAuth");
    QTest::addColumn<QString>("security");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password"); // "-" for none known
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("authEvent"); // expected AUTH log line, "" for no login at all

    QTest::newRow("none never logs in") << ""
                                        << ""
                                        << "none" << true << "user"
                                        << "secret" << int(Outcome::Delivered) << "";
    QTest::newRow("starttls refused without TLS on offer") << ""
                                                           << ""
                                                           << "starttls" << false << ""
                                                           << "-" << int(Outcome::Temporary) << "";
    QTest::newRow("starttls untrusted certificate checked") << "starttls"
                                                            << ""
                                                            << "starttls" << true << ""
                                                            << "-" << int(Outcome::Temporary) << "";
    QTest::newRow("starttls login") << "starttls"
                                    << "user:secret"
                                    << "starttls" << false << "user"
                                    << "secret" << int(Outcome::Delivered) << "ok";
    QTest::newRow("starttls wrong password stays queued")
        << "starttls"
        << "user:secret"
        << "starttls" << false << "user"
        << "wrong" << int(Outcome::Temporary) << "refused";
    QTest::newRow("no password known stays queued") << "starttls"
                                                    << "user:secret"
                                                    << "starttls" << false << "user"
                                                    << "-" << int(Outcome::Temporary) << "";
    QTest::newRow("implicit tls untrusted certificate checked")
        << "implicit"
        << ""
        << "tls" << true << ""
        << "-" << int(Outcome::Temporary) << "";
    QTest::newRow("implicit tls login") << "implicit"
                                        << "user:secret"
                                        << "tls" << false << "user"
                                        << "secret" << int(Outcome::Delivered) << "ok";
}

void tst_SmtpTransport::security() {
    QFETCH(QString, serverTls);
    QFETCH(QString, serverAuth);
    QFETCH(QString, security);
    QFETCH(bool, verify);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, outcome);
    QFETCH(QString, authEvent);

    QStringList options;
    if (!serverTls.isEmpty())
        options << "--tls" << serverTls << "--cert" << m_cert << "--key" << m_key;
    if (!serverAuth.isEmpty())
        options << "--auth" << serverAuth;
    SmtpTestServer server(options);
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));

    SmtpAccount account = accountFor(server.port(), *SmtpAccount::parseSecurity(security));
    account.verifyCertificates = verify;
    account.user = user;
    auto passwords = std::make_shared<FixedPasswords>(
        password == QLatin1String("-") ? std::nullopt : std::optional<QString>(password));
    SmtpTransport transport(account, passwords, quickTimeouts());
    const DeliveryResult r = send(transport, message(1));
    QVERIFY2(r.outcome == Outcome(outcome),
             qPrintable(QStringLiteral("%1: %2").arg(outcomeName(r.outcome), r.serverReply)));
    QVERIFY(!r.serverReply.isEmpty() || r.outcome == Outcome::Delivered);
    QVERIFY(!r.serverReply.contains(QLatin1String("secret")));
    QCOMPARE(server.received().size(), outcome == int(Outcome::Delivered) ? 1 : 0);

    const QStringList auth = server.events().filter(QStringLiteral("AUTH"));
    if (authEvent.isEmpty())
        QVERIFY2(auth.isEmpty(), qPrintable(auth.join(", ")));
    else
        QVERIFY2(!auth.isEmpty() && auth.last().endsWith(authEvent), qPrintable(auth.join(", ")));
}

QTEST_GUILESS_MAIN(tst_SmtpTransport)
#include "tst_SmtpTransport.moc"
