#include "OAuthTestServer.h"
#include "ScriptedBrowser.h"

#include "platform/mail/signin/OAuthSignIn.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace {

SmtpAccount accountFor(const OAuthTestServer& oauth) {
    SmtpAccount a;
    a.host = QStringLiteral("127.0.0.1");
    a.security = SmtpAccount::Security::Tls;
    a.user = OAuthTestServer::user();
    a.signIn = SmtpAccount::SignIn::OAuth2;
    a.oauth.provider = OAuthAccount::Provider::Other;
    a.oauth.clientId = QStringLiteral("letterloom-test");
    a.oauth.authorizationUrl = oauth.authorizationUrl();
    a.oauth.tokenUrl = oauth.tokenUrl();
    a.oauth.scopes = QStringLiteral("mail offline");
    return a;
}

QUrl withQueryValue(QUrl url, const QString& name, const QString& value) {
    QUrlQuery query(url);
    query.removeAllQueryItems(name);
    query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url;
}

// What one sign-in ended with.
struct Outcome {
    std::unique_ptr<QSignalSpy> succeeded, failed;
    explicit Outcome(OAuthSignIn& signIn)
        : succeeded(std::make_unique<QSignalSpy>(&signIn, &OAuthSignIn::succeeded)),
          failed(std::make_unique<QSignalSpy>(&signIn, &OAuthSignIn::failed)) {}
    bool ended() const { return succeeded->size() + failed->size() > 0; }
    QString message() const {
        return failed->isEmpty() ? QString() : failed->first().first().toString();
    }
};

} // namespace

class tst_OAuthSignIn : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { OAuthSignIn::setBrowserOpener({}); }
    void signsInEndToEnd();
    void refusedRedirects_data();
    void refusedRedirects();
    void userSaysNo();
    void silentTokenEndpoint();
    void listenerRefusesOtherPathsAndClosesAfterOne();
    void withoutBrowserThePastedAddressIsTaken();
};

void tst_OAuthSignIn::signsInEndToEnd() {
    OAuthTestServer oauth;
    QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
    ScriptedBrowser browser;
    OAuthSignIn::setBrowserOpener([&](const QUrl& url) { return browser.open(url); });
    OAuthSignIn signIn(accountFor(oauth));
    Outcome outcome(signIn);
    signIn.start();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.ended(), 20000);
    QVERIFY2(outcome.failed->isEmpty(), qPrintable(outcome.message()));
    const auto tokens = outcome.succeeded->first().first().value<OAuthTokens>();
    QVERIFY(!tokens.accessToken.isEmpty());
    QVERIFY(!tokens.refreshToken.isEmpty());
    QCOMPARE(oauth.codeGrants(), 1); // the server checked the PKCE verifier
    // The page asked for PKCE with S256, a long random state and the scopes.
    const QUrlQuery asked(signIn.authorizationUrl());
    QCOMPARE(asked.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    QCOMPARE(asked.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
    QVERIFY(asked.queryItemValue(QStringLiteral("state")).size() >= 32);
    QVERIFY(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                .startsWith(QLatin1String("http://127.0.0.1:")));
    QTRY_COMPARE(browser.status, 200);
    QVERIFY(browser.shown.contains("You can close this page"));
}

void tst_OAuthSignIn::refusedRedirects_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("words");
    QTest::newRow("wrong state") << "state"
                                 << "forged"
                                 << "does not belong";
    QTest::newRow("CR LF in the code") << "code"
                                       << "abc\r\nSet-Cookie: x"
                                       << "control characters";
    QTest::newRow("very long code") << "code" << QString(5000, QLatin1Char('c')) << "too long";
    QTest::newRow("error from provider") << "error"
                                         << "server_error"
                                         << "server_error";
}

void tst_OAuthSignIn::refusedRedirects() {
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, words);
    OAuthTestServer oauth;
    QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
    ScriptedBrowser browser([&](const QUrl& url) { return withQueryValue(url, name, value); });
    OAuthSignIn::setBrowserOpener([&](const QUrl& url) { return browser.open(url); });
    OAuthSignIn signIn(accountFor(oauth));
    Outcome outcome(signIn);
    signIn.start();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.ended(), 20000);
    QVERIFY(outcome.succeeded->isEmpty());
    QVERIFY2(outcome.message().contains(words), qPrintable(outcome.message()));
    QVERIFY(!outcome.message().contains(QLatin1Char('\n')));
    QCOMPARE(oauth.codeGrants(), 0); // no code was exchanged
}

void tst_OAuthSignIn::userSaysNo() {
    OAuthTestServer oauth({"--deny"});
    QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
    ScriptedBrowser browser;
    OAuthSignIn::setBrowserOpener([&](const QUrl& url) { return browser.open(url); });
    OAuthSignIn signIn(accountFor(oauth));
    Outcome outcome(signIn);
    signIn.start();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.ended(), 20000);
    QVERIFY2(outcome.message().contains(QLatin1String("access denied")),
             qPrintable(outcome.message()));
}

void tst_OAuthSignIn::silentTokenEndpoint() {
    OAuthTestServer oauth;
    QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
    QVERIFY(oauth.stallTokens());
    ScriptedBrowser browser;
    OAuthSignIn::setBrowserOpener([&](const QUrl& url) { return browser.open(url); });
    OAuthSignIn signIn(accountFor(oauth));
    signIn.setTokenTimeout(std::chrono::milliseconds(1500));
    Outcome outcome(signIn);
    signIn.start();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.ended(), 20000);
    QVERIFY2(outcome.message().contains(QLatin1String("did not answer in time")),
             qPrintable(outcome.message()));
}

void tst_OAuthSignIn::listenerRefusesOtherPathsAndClosesAfterOne() {
    OAuthTestServer oauth;
    QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
    QUrl page;
    OAuthSignIn::setBrowserOpener([&](const QUrl& url) {
        page = url;
        return true;
    });
    OAuthSignIn signIn(accountFor(oauth));
    Outcome outcome(signIn);
    signIn.start();
    QTRY_VERIFY(page.isValid());
    const QUrl redirect(
        QUrlQuery(page).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    QNetworkAccessManager network;
    auto fetch = [&](const QString& path) {
        QUrl url = redirect;
        url.setPath(path);
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return -1;
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    QCOMPARE(fetch(QStringLiteral("/favicon.ico")), 404);
    QCOMPARE(fetch(QStringLiteral("/admin")), 404);
    QVERIFY(!outcome.ended()); // still waiting for the one redirect

    ScriptedBrowser browser;
    browser.open(page);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.ended(), 20000);
    QVERIFY2(outcome.failed->isEmpty(), qPrintable(outcome.message()));
    // After one redirect nothing listens any more.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
    QVERIFY(!probe.waitForConnected(2000));
}

void tst_OAuthSignIn::withoutBrowserThePastedAddressIsTaken() {
    OAuthTestServer oauth;
    QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
    OAuthSignIn::setBrowserOpener([](const QUrl&) { return false; });
    OAuthSignIn signIn(accountFor(oauth));
    QSignalSpy unavailable(&signIn, &OAuthSignIn::browserUnavailable);
    Outcome outcome(signIn);
    signIn.start();
    QTRY_COMPARE(unavailable.size(), 1);
    // The user opens the address elsewhere and pastes where it ended.
    ScriptedBrowser elsewhere(
        [](const QUrl&) { return QUrl(QStringLiteral("http://127.0.0.1:1/")); });
    elsewhere.open(unavailable.first().first().toUrl());
    QTRY_VERIFY(elsewhere.redirected.isValid());
    QVERIFY(!signIn.takeRedirect(QStringLiteral("http://127.0.0.1:1/?code=x&state=y")));
    QVERIFY2(outcome.message().contains(QLatin1String("not the one")),
             qPrintable(outcome.message()));

    OAuthSignIn again(accountFor(oauth));
    QSignalSpy unavailableAgain(&again, &OAuthSignIn::browserUnavailable);
    Outcome secondOutcome(again);
    again.start();
    QTRY_COMPARE(unavailableAgain.size(), 1);
    ScriptedBrowser second([](const QUrl&) { return QUrl(QStringLiteral("http://127.0.0.1:1/")); });
    second.open(unavailableAgain.first().first().toUrl());
    QTRY_VERIFY(second.redirected.isValid());
    QVERIFY(again.takeRedirect(second.redirected.toString()));
    QTRY_VERIFY_WITH_TIMEOUT(secondOutcome.ended(), 20000);
    QVERIFY2(secondOutcome.failed->isEmpty(), qPrintable(secondOutcome.message()));
}

QTEST_GUILESS_MAIN(tst_OAuthSignIn)
#include "tst_OAuthSignIn.moc"
