#include "platform/mail/signin/LoopbackRedirect.h"

#include <QAbstractOAuth2>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

constexpr const char* kPath = "/";

bool plain(const QString& value) {
    if (value.size() > LoopbackRedirect::kMaxValue)
        return false;
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

} // namespace

LoopbackRedirect::LoopbackRedirect(QObject* parent)
    : QAbstractOAuthReplyHandler(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket] { answerBrowser(socket); });
        }
    });
}

LoopbackRedirect::~LoopbackRedirect() = default;

bool LoopbackRedirect::listen() {
    m_done = false;
    if (!m_server->isListening() && !m_server->listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = m_server->serverPort();
    return true;
}

bool LoopbackRedirect::isListening() const {
    return m_server->isListening();
}

quint16 LoopbackRedirect::port() const {
    return m_port;
}

void LoopbackRedirect::close() {
    m_server->close();
}

QString LoopbackRedirect::callback() const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QLatin1String(kPath));
}

void LoopbackRedirect::respond(QTcpSocket* socket, int status, const QByteArray& page) {
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    const QByteArray body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Letterloom"
                            "</title></head><body><p>" +
                            page + "</p></body></html>";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

void LoopbackRedirect::answerBrowser(QTcpSocket* socket) {
    // Only the request line matters: "GET /?code=...&state=... HTTP/1.1".
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest)
            respond(socket, 400, "The request is too long.");
        return;
    }
    const QByteArray line = socket->readLine(kMaxRequest + 1);
    if (m_done)
        return socket->abort();
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (line.size() > kMaxRequest || words.size() != 3 || words[0] != "GET")
        return respond(socket, 400, "This is not a sign-in answer.");
    const QUrl address(QString::fromLatin1(words[1]), QUrl::StrictMode);
    if (!address.isValid() || address.path() != QLatin1String(kPath))
        return respond(socket, 404, "Not found.");
    const QString problem = judge(address);
    m_done = true;
    close();
    if (!problem.isEmpty()) {
        respond(socket, 400, "The sign-in did not work. Letterloom says why.");
        emit failed(problem);
        return;
    }
    respond(socket, 200, "You are signed in. You can close this page and go back to Letterloom.");
    emit redirected();
    const QUrlQuery query(address);
    emit callbackReceived(
        {{QStringLiteral("code"), query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)},
         {QStringLiteral("state"),
          query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)}});
}

QString LoopbackRedirect::judge(const QUrl& address) const {
    const QUrlQuery query(address);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        if (!plain(name) || !plain(value))
            return QStringLiteral("The sign-in answer holds a value that is too long or has "
                                  "control characters; it was not taken.");
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    if (error == QLatin1String("access_denied"))
        return QStringLiteral("The sign-in was refused at the provider (access denied). Sign in "
                              "again and allow Letterloom to send and read mail.");
    if (!error.isEmpty()) {
        const QString said =
            query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
        return QStringLiteral("The provider did not sign you in: %1%2")
            .arg(error.left(100),
                 said.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(said.left(300)));
    }
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    if (!m_flow || state.isEmpty() || state != m_flow->state())
        return QStringLiteral("The sign-in answer does not belong to this sign-in (its state "
                              "differs); it was not taken. Sign in again.");
    if (query.queryItemValue(QStringLiteral("code")).isEmpty())
        return QStringLiteral("The provider's answer holds no sign-in code.");
    return QString();
}

bool LoopbackRedirect::takeRedirect(const QUrl& address) {
    if (m_done)
        return false;
    if (!address.isValid() || address.scheme() != QLatin1String("http") ||
        address.host() != QLatin1String("127.0.0.1") || address.port() != int(port()) ||
        address.path() != QLatin1String(kPath)) {
        emit failed(QStringLiteral("The address pasted is not the one the provider sent your "
                                   "browser to after the sign-in (it begins with %1).")
                        .arg(callback()));
        return false;
    }
    const QString problem = judge(address);
    m_done = true;
    close();
    if (!problem.isEmpty()) {
        emit failed(problem);
        return false;
    }
    emit redirected();
    const QUrlQuery query(address);
    emit callbackReceived(
        {{QStringLiteral("code"), query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)},
         {QStringLiteral("state"),
          query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)}});
    return true;
}

void LoopbackRedirect::networkReplyFinished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply->error() == QNetworkReply::OperationCanceledError ||
        reply->error() == QNetworkReply::TimeoutError) {
        emit failed(QStringLiteral("The provider's token service did not answer in time."));
        return;
    }
    const QByteArray body = reply->read(OAuthTokens::kMaxBody + 1);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        emit failed(QStringLiteral("The provider's token service could not be reached: %1")
                        .arg(reply->errorString()));
        return;
    }
    const OAuthTokens::Answer answer = OAuthTokens::read(status, body);
    if (const auto* refusal = std::get_if<OAuthTokens::Refusal>(&answer)) {
        emit failed(refusal->message);
        return;
    }
    emit tokensRead(std::get<OAuthTokens>(answer));
}
