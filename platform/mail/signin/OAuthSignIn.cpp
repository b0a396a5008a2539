#include "platform/mail/signin/OAuthSignIn.h"

#include "platform/mail/signin/LoopbackRedirect.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QOAuth2AuthorizationCodeFlow>
#include <QRandomGenerator>

namespace {

OAuthSignIn::BrowserOpener& browserOpener() {
    static OAuthSignIn::BrowserOpener opener;
    return opener;
}

// PKCE (RFC 7636): 32 random bytes as the verifier, its SHA-256 as the challenge.
QByteArray newVerifier() {
    QByteArray bytes(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / 4);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray challengeOf(const QByteArray& verifier) {
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A state of 32 random bytes, more than Qt's own default gives.
QString newState() {
    return QString::fromLatin1(newVerifier());
}

} // namespace

void OAuthSignIn::setBrowserOpener(BrowserOpener opener) {
    browserOpener() = std::move(opener);
}

OAuthSignIn::OAuthSignIn(const SmtpAccount& account, QObject* parent)
    : QObject(parent), m_account(account), m_network(new QNetworkAccessManager(this)),
      m_redirect(new LoopbackRedirect(this)), m_flow(new QOAuth2AuthorizationCodeFlow(this)),
      m_verifier(newVerifier()) {
    m_network->setTransferTimeout(30000);
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_flow->setNetworkAccessManager(m_network);
    m_flow->setReplyHandler(m_redirect);
    m_redirect->setFlow(m_flow);
    const OAuthAccount& oauth = account.oauth;
    m_flow->setAuthorizationUrl(QUrl(oauth.effectiveAuthorizationUrl()));
    m_flow->setAccessTokenUrl(QUrl(oauth.effectiveTokenUrl()));
    m_flow->setClientIdentifier(oauth.clientId);
    if (!oauth.clientSecret.isEmpty())
        m_flow->setClientIdentifierSharedKey(oauth.clientSecret);
    m_flow->setScope(oauth.effectiveScopes().join(QLatin1Char(' ')));
    m_flow->setState(newState());
    const QByteArray verifier = m_verifier;
    const QString user = account.user;
    m_flow->setModifyParametersFunction(
        [verifier, user](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
            if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                parameters->insert(QStringLiteral("code_challenge"), challengeOf(verifier));
                parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
                // The providers suggest this account on their page.
                if (!user.isEmpty())
                    parameters->insert(QStringLiteral("login_hint"), user);
            } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
                parameters->insert(QStringLiteral("code_verifier"), verifier);
            }
        });
    connect(m_flow, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl& url) {
        m_authorizationUrl = url;
        const BrowserOpener& opener = browserOpener();
        const bool opened = opener ? opener(url) : QDesktopServices::openUrl(url);
        if (!opened)
            emit browserUnavailable(url);
    });
    connect(m_redirect, &LoopbackRedirect::tokensRead, this, [this](const OAuthTokens& tokens) {
        if (m_finished)
            return;
        finish();
        emit succeeded(tokens);
    });
    connect(m_redirect, &LoopbackRedirect::failed, this, [this](const QString& message) {
        if (m_finished)
            return;
        finish();
        emit failed(message);
    });
}

OAuthSignIn::~OAuthSignIn() = default;

void OAuthSignIn::setTokenTimeout(std::chrono::milliseconds timeout) {
    m_network->setTransferTimeout(int(timeout.count()));
}

void OAuthSignIn::finish() {
    m_finished = true;
    m_redirect->close();
}

void OAuthSignIn::start() {
    const QString problem = m_account.oauth.setUpProblem();
    if (!problem.isEmpty()) {
        finish();
        emit failed(problem);
        return;
    }
    if (m_account.user.isEmpty()) {
        finish();
        emit failed(QStringLiteral("Enter the user (your address at the provider) before you "
                                   "sign in."));
        return;
    }
    if (!m_redirect->listen()) {
        finish();
        emit failed(QStringLiteral("No port on 127.0.0.1 could be opened for the sign-in."));
        return;
    }
    m_flow->grant();
}

bool OAuthSignIn::takeRedirect(const QString& address) {
    return !m_finished && m_redirect->takeRedirect(QUrl(address.trimmed(), QUrl::StrictMode));
}
