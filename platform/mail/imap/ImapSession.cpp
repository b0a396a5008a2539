#include "platform/mail/imap/ImapSession.h"

#include "platform/mail/delivery/AccessTokens.h"
#include "platform/mail/delivery/CurlHandle.h"
#include "platform/mail/delivery/MailServer.h"
#include "platform/mail/delivery/PasswordSource.h"
#include "platform/mail/delivery/SignInAdvice.h"

#include <curl/curl.h>
#include <poll.h>

using namespace std::chrono;

namespace {

MailServer imapServer(const SmtpAccount& account, const QString& caFile) {
    const ImapAccount& imap = account.imap;
    MailServer server;
    server.scheme = "imap";
    server.host = imap.host;
    server.port = imap.port;
    switch (imap.security) {
    case ImapAccount::Security::None:
        server.tls = MailServer::Tls::None;
        break;
    case ImapAccount::Security::StartTls:
        server.tls = MailServer::Tls::StartTls;
        break;
    case ImapAccount::Security::Tls:
        server.tls = MailServer::Tls::Implicit;
        break;
    }
    server.verifyCertificates = account.verifyCertificates;
    server.caFile = caFile;
    return server;
}

// Gives up the connection and login when the session is cancelled.
int progress(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic_bool*>(cancelled);
    return flag && *flag ? 1 : 0;
}

QString singleLine(const QString& text) {
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.trimmed();
}

} // namespace

struct ImapSession::Curl {
    CurlHandle handle;
    curl_socket_t socket = CURL_SOCKET_BAD;
};

ImapSession::ImapSession(SmtpAccount account, std::shared_ptr<PasswordSource> passwords,
                         Options options)
    : m_account(std::move(account)), m_passwords(std::move(passwords)),
      m_options(std::move(options)) {}

ImapSession::~ImapSession() {
    close();
}

bool ImapSession::isOpen() const {
    return m_curl != nullptr;
}

QString ImapSession::loginUser() const {
    return m_account.imap.sameUserAsOutgoing() ? m_account.user : m_account.imap.user;
}

QString ImapSession::accountKey() const {
    return loginUser() + QLatin1Char('@') + m_account.imap.host.toLower() + QLatin1Char(':') +
           QString::number(m_account.imap.port);
}

SmtpAccount ImapSession::passwordKey(const SmtpAccount& account) {
    SmtpAccount key = account;
    if (!account.imap.sameUserAsOutgoing()) {
        key.host = account.imap.host;
        key.port = account.imap.port;
        key.user = account.imap.user;
    }
    return key;
}

bool ImapSession::hasCapability(const char* name) const {
    return m_capabilities.contains(QLatin1String(name), Qt::CaseInsensitive);
}

bool ImapSession::open() {
    if (m_curl)
        return true;
    m_signInNeeded = false;
    std::unique_ptr<Curl> curl;
    // An access token the server refused may have ended early: one more
    // try with a token fresh from the provider.
    for (int tries = usesOAuth() ? 2 : 1; tries > 0; --tries) {
        QByteArray password;
        if (!checkAccount() || !lookUpPassword(password))
            return false;
        curl = prepare(password);
        // libcurl keeps its own copy.
        password.fill('\0');
        if (!curl)
            return false;
        m_loginRefused = false;
        if (connect(*curl))
            break;
        curl.reset();
        if (!m_loginRefused || !usesOAuth())
            return false;
        if (const auto& tokens = m_passwords ? m_passwords->accessTokens() : nullptr)
            tokens->refused(passwordKey(m_account), m_token);
    }
    if (!curl)
        return false;
    m_curl = std::move(curl);
    m_in.clear();
    return readCapabilities() && probeWithoutLogin();
}

bool ImapSession::usesOAuth() const {
    return m_account.signIn == SmtpAccount::SignIn::OAuth2;
}

bool ImapSession::encrypted() const {
    return m_account.imap.security != ImapAccount::Security::None;
}

QString ImapSession::where() const {
    return QStringLiteral("%1:%2").arg(m_account.imap.host).arg(m_account.imap.port);
}

bool ImapSession::checkAccount() {
    const ImapAccount& imap = m_account.imap;
    if (!imap.isConfigured()) {
        m_error = QStringLiteral("No IMAP server is set up.");
        return false;
    }
    if (!MailServer::isHostName(imap.host)) {
        m_error =
            QStringLiteral("The IMAP server \"%1\" is no host name.").arg(singleLine(imap.host));
        return false;
    }
    return true;
}

bool ImapSession::lookUpPassword(QByteArray& password) {
    // A login is made only over an encrypted connection; the password is the
    // SMTP one ("same as outgoing") or the IMAP user's own.
    const QString user = loginUser();
    if (!encrypted() || user.isEmpty())
        return true;
    if (usesOAuth()) {
        const auto& tokens = m_passwords ? m_passwords->accessTokens() : nullptr;
        if (!tokens) {
            m_error = QStringLiteral("Signing in with the provider is not available.");
            return false;
        }
        const AccessTokens::Result token = tokens->token(passwordKey(m_account));
        if (!token.ok()) {
            m_error = token.error;
            m_signInNeeded = token.signInNeeded;
            return false;
        }
        m_token = token.token;
        password = token.token.toLatin1();
        return true;
    }
    const std::optional<QString> found =
        m_passwords ? m_passwords->lookup(passwordKey(m_account)) : std::nullopt;
    if (!found) {
        m_error =
            QStringLiteral("No password is known for the IMAP user \"%1\".").arg(singleLine(user));
        return false;
    }
    password = found->toUtf8();
    return true;
}

std::unique_ptr<ImapSession::Curl> ImapSession::prepare(const QByteArray& password) {
    auto curl = std::make_unique<Curl>();
    if (!curl->handle) {
        m_error = QStringLiteral("The IMAP connection could not start.");
        return nullptr;
    }
    CURL* c = curl->handle.get();
    curl->handle.aimAt(imapServer(m_account, m_options.caFile));
    const QString user = loginUser();
    if (encrypted() && !user.isEmpty() && usesOAuth()) {
        // SASL XOAUTH2 with the access token, and no other mechanism.
        curl_easy_setopt(c, CURLOPT_USERNAME, user.toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_XOAUTH2_BEARER, password.constData());
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=XOAUTH2");
    } else if (encrypted() && !user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    // libcurl connects, upgrades and logs in; the commands after that are ours.
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(m_options.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(m_options.replyTimeout.count()));
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic_bool*>(m_options.cancelled));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    return curl;
}

bool ImapSession::connect(Curl& curl) {
    const CURLcode rc = curl_easy_perform(curl.handle.get());
    if (rc != CURLE_OK) {
        m_error = connectError(rc, curl.handle.errorText(rc));
        return false;
    }
    if (curl_easy_getinfo(curl.handle.get(), CURLINFO_ACTIVESOCKET, &curl.socket) != CURLE_OK ||
        curl.socket == CURL_SOCKET_BAD) {
        m_error = QStringLiteral("The IMAP connection to %1 was lost.").arg(where());
        return false;
    }
    return true;
}

QString ImapSession::connectError(int curlCode, const QString& detail) {
    switch (CURLcode(curlCode)) {
    case CURLE_LOGIN_DENIED:
        m_loginRefused = true;
        if (usesOAuth()) {
            m_signInNeeded = true;
            return SignInAdvice::explain(QStringLiteral("The IMAP server %1 refused the login "
                                                        "of \"%2\".")
                                             .arg(where(), singleLine(loginUser())),
                                         true, true);
        }
        return QStringLiteral("The IMAP server %1 refused the login of \"%2\": the user name "
                              "or the password is wrong.")
            .arg(where(), singleLine(loginUser()));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return QStringLiteral("The certificate of the IMAP server %1 is not trusted (%2).")
            .arg(where(), detail);
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("The IMAP server %1 offers no STARTTLS, and the account asks for "
                              "an encrypted connection.")
            .arg(where());
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("The IMAP server %1 cannot be reached (%2).").arg(where(), detail);
    default:
        return QStringLiteral("The IMAP server %1 could not be used (%2).").arg(where(), detail);
    }
}

bool ImapSession::readCapabilities() {
    const Reply capabilities = command("CAPABILITY");
    if (!capabilities.ok) {
        if (!m_curl)
            return false;
        // "none" never logs in: a server that wants a login says so here.
        m_error =
            encrypted()
                ? QStringLiteral("The IMAP server %1 answered: %2").arg(where(), capabilities.text)
                : wantsLogin();
        close();
        return false;
    }
    for (const QByteArray& line : capabilities.untagged) {
        if (!line.toUpper().startsWith("CAPABILITY "))
            continue;
        for (const QByteArray& word : line.mid(11).split(' '))
            if (!word.isEmpty())
                m_capabilities << QString::fromLatin1(word).toUpper();
    }
    return true;
}

bool ImapSession::probeWithoutLogin() {
    // Without a login most servers take no command that reaches the mail;
    // one that does (a login made beforehand, PREAUTH) is used as it is.
    if (encrypted())
        return true;
    if (command("LIST \"\" \"\"").ok)
        return true;
    m_error = wantsLogin();
    close();
    return false;
}

QString ImapSession::wantsLogin() const {
    return QStringLiteral("The IMAP server %1 wants a login, which is only made over an "
                          "encrypted connection (tls or starttls).")
        .arg(where());
}

void ImapSession::close() {
    if (!m_curl)
        return;
    // A goodbye that the server answers at once; the answer is not awaited long.
    size_t sent = 0;
    const QByteArray logout = "L" + QByteArray::number(++m_tag) + " LOGOUT\r\n";
    curl_easy_send(m_curl->handle.get(), logout.constData(), size_t(logout.size()), &sent);
    m_curl.reset();
    m_in.clear();
    m_capabilities.clear();
}

ImapSession::Reply ImapSession::failed(const QString& why) {
    m_error = why;
    m_curl.reset();
    m_in.clear();
    Reply reply;
    reply.text = why;
    return reply;
}

bool ImapSession::sendAll(const QByteArray& bytes) {
    qsizetype done = 0;
    const auto deadline = steady_clock::now() + m_options.replyTimeout;
    while (done < bytes.size()) {
        if (m_options.cancelled && *m_options.cancelled) {
            failed(QStringLiteral("The IMAP connection was given up."));
            return false;
        }
        size_t sent = 0;
        const CURLcode rc = curl_easy_send(m_curl->handle.get(), bytes.constData() + done,
                                           size_t(bytes.size() - done), &sent);
        if (rc == CURLE_OK) {
            done += qsizetype(sent);
            continue;
        }
        if (rc != CURLE_AGAIN) {
            failed(QStringLiteral("The IMAP connection was lost (%1).")
                       .arg(QString::fromUtf8(curl_easy_strerror(rc))));
            return false;
        }
        if (steady_clock::now() > deadline) {
            failed(QStringLiteral("The IMAP server took no data for too long."));
            return false;
        }
        pollfd waitFor{m_curl->socket, POLLOUT, 0};
        ::poll(&waitFor, 1, 200);
    }
    return true;
}

bool ImapSession::fill() {
    const auto deadline = steady_clock::now() + m_options.replyTimeout;
    char buffer[16384];
    for (;;) {
        if (m_options.cancelled && *m_options.cancelled) {
            failed(QStringLiteral("The IMAP connection was given up."));
            return false;
        }
        size_t got = 0;
        const CURLcode rc = curl_easy_recv(m_curl->handle.get(), buffer, sizeof buffer, &got);
        if (rc == CURLE_OK) {
            if (got == 0) {
                failed(QStringLiteral("The IMAP server closed the connection."));
                return false;
            }
            m_in.append(buffer, qsizetype(got));
            m_received += qint64(got);
            return true;
        }
        if (rc != CURLE_AGAIN) {
            failed(QStringLiteral("The IMAP connection was lost (%1).")
                       .arg(QString::fromUtf8(curl_easy_strerror(rc))));
            return false;
        }
        if (steady_clock::now() > deadline) {
            failed(QStringLiteral("The IMAP server did not answer in time."));
            return false;
        }
        pollfd waitFor{m_curl->socket, POLLIN, 0};
        ::poll(&waitFor, 1, 200);
    }
}

bool ImapSession::readLine(QByteArray& line) {
    qsizetype end;
    while ((end = m_in.indexOf("\r\n")) < 0) {
        if (m_in.size() > kMaxLiteral) {
            failed(QStringLiteral("The IMAP server sent a line too long to take."));
            return false;
        }
        if (!fill())
            return false;
    }
    line = m_in.left(end + 2);
    m_in.remove(0, end + 2);
    return true;
}

QByteArray ImapSession::readResponse() {
    QByteArray response;
    for (;;) {
        QByteArray line;
        if (!readLine(line))
            return {};
        response += line;
        // A line that ends in {n} is followed by n bytes of a literal.
        if (!line.endsWith("}\r\n"))
            return response;
        const qsizetype open = line.lastIndexOf('{');
        bool ok = false;
        QByteArray digits = line.mid(open + 1, line.size() - open - 4);
        if (digits.endsWith('+'))
            digits.chop(1);
        const qint64 size = open >= 0 ? digits.toLongLong(&ok) : -1;
        if (!ok)
            return response;
        if (size < 0 || size > kMaxLiteral) {
            failed(QStringLiteral("The IMAP server sent more than was asked for."));
            return {};
        }
        while (m_in.size() < size)
            if (!fill())
                return {};
        response += m_in.left(size);
        m_in.remove(0, size);
    }
}

ImapSession::Reply ImapSession::readUntilTagged(const QByteArray& tag, Reply reply,
                                                bool* continuation) {
    for (;;) {
        const QByteArray response = readResponse();
        if (response.isEmpty())
            return failed(m_error);
        if (response.startsWith("* ")) {
            QByteArray untagged = response.mid(2);
            untagged.chop(2);
            // The server says goodbye of its own accord.
            if (untagged.toUpper().startsWith("BYE")) {
                const Reply gone = failed(QStringLiteral("The IMAP server ended the session: %1")
                                              .arg(QString::fromUtf8(untagged.mid(3)).trimmed()));
                return gone;
            }
            reply.untagged.append(untagged);
            continue;
        }
        if (response.startsWith('+')) {
            if (continuation) {
                *continuation = true;
                return reply;
            }
            continue;
        }
        if (response.startsWith(tag + ' ')) {
            QByteArray rest = response.mid(tag.size() + 1).trimmed();
            const qsizetype space = rest.indexOf(' ');
            reply.status = (space < 0 ? rest : rest.left(space)).toUpper();
            reply.text = QString::fromUtf8(space < 0 ? QByteArray() : rest.mid(space + 1));
            reply.ok = reply.status == "OK";
            if (continuation)
                *continuation = false;
            return reply;
        }
        // Anything else is not IMAP.
        return failed(QStringLiteral("The IMAP server answered something unexpected."));
    }
}

ImapSession::Reply ImapSession::command(const QByteArray& command) {
    if (!m_curl)
        return failed(m_error.isEmpty() ? QStringLiteral("The IMAP session is not open.")
                                        : m_error);
    const QByteArray tag = "L" + QByteArray::number(++m_tag);
    if (!sendAll(tag + ' ' + command + "\r\n"))
        return failed(m_error);
    return readUntilTagged(tag, Reply(), nullptr);
}

ImapSession::Reply ImapSession::append(const QByteArray& folder, const QByteArray& message,
                                       const QByteArray& flags) {
    if (!m_curl)
        return failed(m_error.isEmpty() ? QStringLiteral("The IMAP session is not open.")
                                        : m_error);
    const QByteArray tag = "L" + QByteArray::number(++m_tag);
    const QByteArray line = tag + " APPEND " + folder + ' ' + flags + " {" +
                            QByteArray::number(message.size()) + "}\r\n";
    if (!sendAll(line))
        return failed(m_error);
    bool continuation = false;
    Reply reply = readUntilTagged(tag, Reply(), &continuation);
    if (!continuation)
        return reply; // refused before the message went
    if (!sendAll(message + "\r\n"))
        return failed(m_error);
    return readUntilTagged(tag, std::move(reply), nullptr);
}
