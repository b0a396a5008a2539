#pragma once

#include "platform/mail/delivery/OAuthTokens.h"

#include <QAbstractOAuth2>
#include <QAbstractOAuthReplyHandler>
#include <QPointer>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// The redirect of a sign-in on this machine (RFC 8252): listens on
// 127.0.0.1 at a free port, takes one redirect to its own path, checks it
// (the state of this sign-in, no error, short plain values), shows the
// browser a short page and stops. Any other path is refused and the
// listener goes on waiting. The same checks serve a redirect address the
// user pasted (when no browser runs here). Also reads the token endpoint's
// answer for the flow, strictly (OAuthTokens::read). Lives on the GUI
// thread; nothing it does waits.
class LoopbackRedirect : public QAbstractOAuthReplyHandler {
    Q_OBJECT

public:
    // The longest request line or value taken from the browser.
    static constexpr qsizetype kMaxRequest = 8 * 1024;
    static constexpr qsizetype kMaxValue = 2 * 1024;

    explicit LoopbackRedirect(QObject* parent = nullptr);
    ~LoopbackRedirect() override;

    // Starts listening; false when no port could be had.
    bool listen();
    bool isListening() const;
    // The port taken by listen(), also after the listener closed.
    quint16 port() const;
    // The flow whose state a redirect must carry.
    void setFlow(QAbstractOAuth2* flow) { m_flow = flow; }

    QString callback() const override;
    void networkReplyFinished(QNetworkReply* reply) override;

    // A redirect address the user copied from a browser elsewhere; false
    // (and failed() emitted) when it is not this sign-in's.
    bool takeRedirect(const QUrl& address);
    void close();

signals:
    // A redirect of this sign-in was taken; the flow goes on to the token.
    void redirected();
    void tokensRead(const OAuthTokens& tokens);
    void failed(const QString& message);

private:
    void answerBrowser(QTcpSocket* socket);
    // Checks the redirect's query; empty when it is this sign-in's, else why not.
    QString judge(const QUrl& address) const;
    void respond(QTcpSocket* socket, int status, const QByteArray& page);

    QTcpServer* m_server;
    QPointer<QAbstractOAuth2> m_flow;
    bool m_done = false;
    // Kept after the listener closed: the token request names the same redirect.
    quint16 m_port = 0;
};
