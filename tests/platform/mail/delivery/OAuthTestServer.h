#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// The OAuth 2.0 authorization server written for the tests (Python's
// standard library, run by Debian's python3) on 127.0.0.1: consents at once
// for the user "ann", checks PKCE, gives codes once, refreshes, revokes and
// introspects. Stopped on destruction.
class OAuthTestServer {
public:
    explicit OAuthTestServer(QStringList options = {});
    ~OAuthTestServer();
    OAuthTestServer(const OAuthTestServer&) = delete;
    OAuthTestServer& operator=(const OAuthTestServer&) = delete;

    bool isRunning() const { return m_port != 0; }
    QString errorText() const { return m_error; }
    quint16 port() const { return m_port; }
    QString url(const char* path) const;
    QString authorizationUrl() const { return url("/authorize"); }
    QString tokenUrl() const { return url("/token"); }
    QString introspectionUrl() const { return url("/introspect"); }
    static QString user() { return QStringLiteral("ann"); }

    // Every access token given so far stops working.
    bool expireAccessTokens() { return command("expire"); }
    // Every refresh token given so far is refused from now on.
    bool revokeRefreshTokens() { return command("revoke"); }
    // The token endpoint takes requests and never answers.
    bool stallTokens() { return command("stall"); }
    // The next answer of the token endpoint is these bytes.
    bool serveNextToken(const QByteArray& body);
    // A code exchanged for tokens as a sign-in does it (PKCE included),
    // without a browser: the token endpoint's answer.
    QByteArray codeGrant();
    // How many codes and refresh tokens were exchanged.
    int codeGrants();
    int refreshGrants();

private:
    bool command(const QByteArray& line, QByteArray* answer = nullptr);

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
