#include "OAuthTestServer.h"
#include "SmtpTestServer.h"

#include "address/RecipientRule.h"
#include "platform/mail/delivery/AccessTokens.h"
#include "platform/mail/delivery/MimeMessageBuilder.h"
#include "platform/mail/delivery/OAuthTokens.h"
#include "platform/mail/delivery/PasswordSource.h"
#include "platform/mail/delivery/SignInAdvice.h"
#include "platform/mail/delivery/SmtpTransport.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <variant>

namespace {

using Outcome = DeliveryResult::Outcome;
using Kind = OAuthTokens::Refusal::Kind;

// A store without the desktop's secret service: the tokens live in memory,
// so the tests never reach a real keyring.
class SessionOnlyStore : public RefreshTokenStore {
protected:
    bool secretStoreAvailable() const override { return false; }
};

// No password is ever known: an OAuth account must not need one.
class NoPasswords : public PasswordSource {
public:
    std::optional<QString> lookup(const SmtpAccount&) const override { return std::nullopt; }
};

Letter message(int n) {
    Letter m;
    m.messageId = QStringLiteral("oauth%1@example.org").arg(n);
    m.to = RecipientRule::read(QStringLiteral("reader%1@example.com").arg(n));
    m.subject = QStringLiteral("Letter %1").arg(n);
    m.htmlBody = QStringLiteral("<p>Hello %1</p>").arg(n);
    return m;
}

DeliveryResult send(SmtpTransport& transport, const Letter& letter) {
    const Mailbox from = transport.account().sender();
    return transport.deliver(Envelope::of(letter, from), MimeMessageBuilder::build(letter, from));
}

} // namespace

// Signing in with the provider below the windows: the token endpoint's
// answers, the refresh of access tokens, and the SMTP login with XOAUTH2
// against the SMTP test server, which checks each token with the
// authorization server written for the tests.
class tst_OAuthLogin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tokenAnswers_data();
    void tokenAnswers();
    void adviceForRefusedLogins_data();
    void adviceForRefusedLogins();
    void sendsWithXoauth2AndRefreshesExpiredToken();
    void revokedRefreshTokenAsksForSignIn();
    void badTokenAnswersStoreNothing_data();
    void badTokenAnswersStoreNothing();
    void silentTokenEndpointTimesOut();
    void plainHttpOnlyToThisMachine_data();
    void plainHttpOnlyToThisMachine();

private:
    // Signs the account in as the sign-in window would, with a code the
    // test server gives for a PKCE challenge.
    OAuthTokens signIn(OAuthTestServer& oauth);
    SmtpAccount accountFor(const OAuthTestServer& oauth, quint16 smtpPort) const;

    QTemporaryDir m_certDir;
    QString m_cert;
    QString m_key;
};

void tst_OAuthLogin::initTestCase() {
    m_cert = m_certDir.filePath(QStringLiteral("cert.pem"));
    m_key = m_certDir.filePath(QStringLiteral("key.pem"));
    QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_key,
                                "-out", m_cert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                                "subjectAltName=IP:127.0.0.1"}),
             0);
}

SmtpAccount tst_OAuthLogin::accountFor(const OAuthTestServer& oauth, quint16 smtpPort) const {
    SmtpAccount a;
    a.host = QStringLiteral("127.0.0.1");
    a.port = smtpPort;
    a.security = SmtpAccount::Security::Tls;
    a.verifyCertificates = false;
    a.user = OAuthTestServer::user();
    a.senderAddress = QStringLiteral("ann@example.org");
    a.signIn = SmtpAccount::SignIn::OAuth2;
    a.oauth.provider = OAuthAccount::Provider::Other;
    a.oauth.clientId = QStringLiteral("letterloom-test");
    a.oauth.authorizationUrl = oauth.authorizationUrl();
    a.oauth.tokenUrl = oauth.tokenUrl();
    a.oauth.scopes = QStringLiteral("mail");
    return a;
}

OAuthTokens tst_OAuthLogin::signIn(OAuthTestServer& oauth) {
    const OAuthTokens::Answer answer = OAuthTokens::read(200, oauth.codeGrant());
    if (const auto* tokens = std::get_if<OAuthTokens>(&answer))
        return *tokens;
    return {};
}

void tst_OAuthLogin::tokenAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("kind"); // -1: taken
    QTest::addColumn<QString>("words");

    QTest::newRow("taken") << 200
                           << QByteArray(R"({"access_token":"a.b-c","token_type":"Bearer",)"
                                         R"("expires_in":3599,"refresh_token":"r1"})")
                           << -1 << "";
    QTest::newRow("lifetime as text") << 200
                                      << QByteArray(R"({"access_token":"a","token_type":"bearer",)"
                                                    R"("expires_in":"60"})")
                                      << -1 << "";
    QTest::newRow("not json") << 200 << QByteArray("<html>Sign in</html>") << int(Kind::Unreadable)
                              << "not JSON";
    QTest::newRow("no access token")
        << 200 << QByteArray(R"({"token_type":"Bearer","expires_in":3600})")
        << int(Kind::Unreadable) << "no access token";
    QTest::newRow("not bearer") << 200 << QByteArray(R"({"access_token":"a","token_type":"mac"})")
                                << int(Kind::Unreadable) << "not a bearer token";
    QTest::newRow("token with CR LF")
        << 200 << QByteArray(R"({"access_token":"a\r\nQUIT","token_type":"Bearer"})")
        << int(Kind::Unreadable) << "characters";
    QTest::newRow("refresh token empty")
        << 200 << QByteArray(R"({"access_token":"a","token_type":"Bearer","refresh_token":""})")
        << int(Kind::Unreadable) << "refresh token";
    QTest::newRow("lifetime negative")
        << 200 << QByteArray(R"({"access_token":"a","token_type":"Bearer","expires_in":-5})")
        << int(Kind::Unreadable) << "lifetime";
    QTest::newRow("token of 1 MB")
        << 200
        << QByteArray(R"({"access_token":")") + QByteArray(1024 * 1024, 'x') +
               QByteArray(R"(","token_type":"Bearer"})")
        << int(Kind::Unreadable) << "larger than";
    QTest::newRow("invalid_grant") << 400
                                   << QByteArray(R"({"error":"invalid_grant",)"
                                                 R"("error_description":"AADSTS70008: expired"})")
                                   << int(Kind::SignInAgain) << "Sign in again";
    QTest::newRow("other 400") << 400 << QByteArray(R"({"error":"temporarily_unavailable"})")
                               << int(Kind::Failed) << "temporarily_unavailable";
    QTest::newRow("server error") << 503 << QByteArray("busy") << int(Kind::Failed) << "HTTP 503";
}

void tst_OAuthLogin::tokenAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, kind);
    QFETCH(QString, words);
    const OAuthTokens::Answer answer = OAuthTokens::read(status, body);
    if (kind < 0) {
        QVERIFY(std::holds_alternative<OAuthTokens>(answer));
        QVERIFY(std::get<OAuthTokens>(answer).expiresIn.count() > 0);
        return;
    }
    const auto* refusal = std::get_if<OAuthTokens::Refusal>(&answer);
    QVERIFY(refusal);
    QCOMPARE(int(refusal->kind), kind);
    QVERIFY2(refusal->message.contains(words), qPrintable(refusal->message));
    QVERIFY(refusal->message.size() < 1000);
    QVERIFY(!refusal->message.contains(QLatin1Char('\n')));
}

void tst_OAuthLogin::adviceForRefusedLogins_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("usesOAuth");
    QTest::addColumn<QString>("words"); // empty: no advice

    QTest::newRow("microsoft basic auth off")
        << "550 5.7.30 Basic authentication is not supported for Client Submission" << false
        << "Sign in with the provider";
    QTest::newRow("microsoft smtp auth disabled")
        << "535 5.7.139 Authentication unsuccessful, SmtpClientAuthentication is disabled" << false
        << "SMTP AUTH";
    QTest::newRow("gmail app password")
        << "534 5.7.9 Application-specific password required. Learn more at ..." << false
        << "app password";
    QTest::newRow("token refused")
        << "535 5.7.8 Username and Password not accepted" << true << "Sign in again";
    QTest::newRow("wrong password")
        << "535 5.7.8 Username and Password not accepted" << false << "";
}

void tst_OAuthLogin::adviceForRefusedLogins() {
    QFETCH(QString, reply);
    QFETCH(bool, usesOAuth);
    QFETCH(QString, words);
    const QString advice = SignInAdvice::explain(reply, usesOAuth, true);
    if (words.isEmpty()) {
        QVERIFY(advice.isEmpty());
        return;
    }
    QVERIFY2(advice.contains(words), qPrintable(advice));
    QVERIFY2(advice.endsWith(reply), qPrintable(advice));
}

void tst_OAuthLogin::sendsWithXoauth2AndRefreshesExpiredToken() {
    OAuthTestServer oauth;
    QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
    SmtpTestServer smtp({"--tls", "implicit", "--cert", m_cert, "--key", m_key,
                         "--oauth-introspect", oauth.introspectionUrl()});
    QVERIFY2(smtp.isRunning(), qPrintable(smtp.errorText()));
    const SmtpAccount account = accountFor(oauth, smtp.port());
    auto tokens = std::make_shared<AccessTokens>(std::make_shared<SessionOnlyStore>());
    const OAuthTokens signedIn = signIn(oauth);
    QVERIFY(!signedIn.refreshToken.isEmpty());
    QVERIFY(!tokens->signedIn(account, signedIn)); // no secret store: this session only
    auto passwords = std::make_shared<NoPasswords>();
    passwords->setAccessTokens(tokens);

    SmtpTransport transport(account, passwords);
    for (int i = 0; i < 3; ++i) {
        const DeliveryResult r = send(transport, message(i));
        QVERIFY2(r.outcome == Outcome::Delivered, qPrintable(r.serverReply));
    }
    // The token given at the sign-in was used; no refresh was needed.
    QCOMPARE(oauth.refreshGrants(), 0);
    // The provider ends the token early; the next session is refused once,
    // takes a new token and goes on, and no mail goes twice.
    transport.close();
    QVERIFY(oauth.expireAccessTokens());
    for (int i = 3; i < 6; ++i) {
        const DeliveryResult r = send(transport, message(i));
        QVERIFY2(r.outcome == Outcome::Delivered, qPrintable(r.serverReply));
    }
    QCOMPARE(oauth.refreshGrants(), 1);
    QCOMPARE(smtp.received().size(), 6);
    const QStringList auth = smtp.events().filter(QStringLiteral("AUTH"));
    QCOMPARE(auth, QStringList({"AUTH XOAUTH2 ok", "AUTH XOAUTH2 refused", "AUTH XOAUTH2 ok"}));
}

void tst_OAuthLogin::revokedRefreshTokenAsksForSignIn() {
    OAuthTestServer oauth;
    QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
    SmtpTestServer smtp({"--tls", "implicit", "--cert", m_cert, "--key", m_key,
                         "--oauth-introspect", oauth.introspectionUrl()});
    QVERIFY2(smtp.isRunning(), qPrintable(smtp.errorText()));
    const SmtpAccount account = accountFor(oauth, smtp.port());
    auto tokens = std::make_shared<AccessTokens>(std::make_shared<SessionOnlyStore>());
    tokens->signedIn(account, signIn(oauth));
    auto passwords = std::make_shared<NoPasswords>();
    passwords->setAccessTokens(tokens);
    QVERIFY(oauth.expireAccessTokens());
    QVERIFY(oauth.revokeRefreshTokens());

    SmtpTransport transport(account, passwords);
    const DeliveryResult r = send(transport, message(1));
    QCOMPARE(r.outcome, Outcome::Temporary);
    QVERIFY(r.signInNeeded);
    QVERIFY2(r.serverReply.contains(QLatin1String("Sign in again")), qPrintable(r.serverReply));
    QVERIFY(smtp.received().isEmpty());
    QVERIFY(!tokens->hasRefreshToken(account)); // a refused refresh token is dropped
    // Another lane that asks afterwards is told the same, not "not signed in".
    const AccessTokens::Result later = tokens->token(account);
    QVERIFY(later.signInNeeded);
    QCOMPARE(later.error, r.serverReply);

    // After a new sign-in the same mail goes, once.
    tokens->signedIn(account, signIn(oauth));
    const DeliveryResult again = send(transport, message(1));
    QVERIFY2(again.outcome == Outcome::Delivered, qPrintable(again.serverReply));
    QCOMPARE(smtp.received().size(), 1);
}

void tst_OAuthLogin::badTokenAnswersStoreNothing_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not json") << QByteArray("Service Unavailable");
    QTest::newRow("no access token") << QByteArray(R"({"token_type":"Bearer"})");
    QTest::newRow("1 MB token") << QByteArray(R"({"access_token":")") +
                                       QByteArray(1024 * 1024, 'x') +
                                       QByteArray(
                                           R"(","token_type":"Bearer","refresh_token":"n"})");
}

void tst_OAuthLogin::badTokenAnswersStoreNothing() {
    QFETCH(QByteArray, body);
    OAuthTestServer oauth;
    QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
    const SmtpAccount account = accountFor(oauth, 25);
    auto store = std::make_shared<SessionOnlyStore>();
    AccessTokens tokens(store);
    OAuthTokens first = signIn(oauth);
    first.expiresIn = std::chrono::seconds(1); // due for a refresh at once
    tokens.signedIn(account, first);
    QVERIFY(oauth.serveNextToken(body));
    const AccessTokens::Result r = tokens.token(account);
    QVERIFY(!r.ok());
    QVERIFY(!r.signInNeeded);
    QVERIFY2(r.error.contains(QLatin1String("could not be used")), qPrintable(r.error));
    QVERIFY(r.error.size() < 1000);
    // The refresh token of the sign-in stays; nothing of the answer was kept.
    QCOMPARE(store->load(AccessTokens::keyOf(account)), std::optional<QString>(first.refreshToken));
    const AccessTokens::Result next = tokens.token(account);
    QVERIFY2(next.ok(), qPrintable(next.error));
}

void tst_OAuthLogin::silentTokenEndpointTimesOut() {
    OAuthTestServer oauth;
    QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
    const SmtpAccount account = accountFor(oauth, 25);
    OAuthTokenClient::Options options;
    options.timeout = std::chrono::seconds(2);
    AccessTokens tokens(std::make_shared<SessionOnlyStore>(), OAuthTokenClient(options));
    OAuthTokens first = signIn(oauth);
    first.expiresIn = std::chrono::seconds(1);
    tokens.signedIn(account, first);
    QVERIFY(oauth.stallTokens());
    const AccessTokens::Result r = tokens.token(account);
    QVERIFY(!r.ok());
    QVERIFY(!r.signInNeeded);
    QVERIFY2(r.error.contains(QLatin1String("did not answer within 2 seconds")),
             qPrintable(r.error));
}

void tst_OAuthLogin::plainHttpOnlyToThisMachine_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://login.example.com/token" << true;
    QTest::newRow("http loopback") << "http://127.0.0.1:8080/token" << true;
    QTest::newRow("http elsewhere") << "http://login.example.com/token" << false;
    QTest::newRow("user info") << "https://a:b@login.example.com/token" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("no host") << "https:///token" << false;
}

void tst_OAuthLogin::plainHttpOnlyToThisMachine() {
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(OAuthAccount::isAllowedEndpoint(QUrl(url, QUrl::StrictMode)), allowed);
}

QTEST_GUILESS_MAIN(tst_OAuthLogin)
#include "tst_OAuthLogin.moc"
