#pragma once

#include "platform/mail/delivery/OAuthTokens.h"
#include "platform/mail/delivery/SmtpAccount.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>

class LoopbackRedirect;
class QNetworkAccessManager;
class QOAuth2AuthorizationCodeFlow;

// One sign-in with the account's provider: the authorization code flow of
// Qt's Network Authorization module, with PKCE (S256, added through its
// hook for the request parameters) and a random state; the system browser
// opens the provider's page, and the redirect comes back to a listener on
// 127.0.0.1 (LoopbackRedirect). Without a browser the page's address is
// given to show, and the redirected address is taken when pasted. Emits
// exactly one of succeeded() and failed(). Lives on the GUI thread; the
// code exchange runs in the background of its network access manager.
class OAuthSignIn : public QObject {
    Q_OBJECT

public:
    // Opens the address in a browser; false when none can be opened here.
    using BrowserOpener = std::function<bool(const QUrl&)>;

    explicit OAuthSignIn(const SmtpAccount& account, QObject* parent = nullptr);
    ~OAuthSignIn() override;

    // The program's browser opener, the desktop's default browser unless a
    // test sets another; an empty function brings the default back.
    static void setBrowserOpener(BrowserOpener opener);
    // The longest wait for the token endpoint.
    void setTokenTimeout(std::chrono::milliseconds timeout);

    // Starts the sign-in; failed() comes at once when it cannot start.
    void start();
    // The provider's page of this sign-in, once started.
    QUrl authorizationUrl() const { return m_authorizationUrl; }
    // The redirected address, pasted by the user; see LoopbackRedirect.
    bool takeRedirect(const QString& address);

signals:
    // No browser could be opened: the address is to be opened elsewhere
    // and the redirected address pasted back.
    void browserUnavailable(const QUrl& address);
    void succeeded(const OAuthTokens& tokens);
    void failed(const QString& message);

private:
    void finish();

    SmtpAccount m_account;
    QNetworkAccessManager* m_network;
    LoopbackRedirect* m_redirect;
    QOAuth2AuthorizationCodeFlow* m_flow;
    QByteArray m_verifier;
    QUrl m_authorizationUrl;
    bool m_finished = false;
};
