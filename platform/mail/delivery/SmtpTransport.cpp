#include "platform/mail/delivery/SmtpTransport.h"

#include "platform/mail/delivery/AccessTokens.h"
#include "platform/mail/delivery/CurlHandle.h"
#include "platform/mail/delivery/MailServer.h"
#include "platform/mail/delivery/MimeMessageBuilder.h"
#include "platform/mail/delivery/PasswordSource.h"
#include "platform/mail/delivery/SignInAdvice.h"

#include <QStringList>

#include <curl/curl.h>
#include <sys/socket.h>

#include <cstring>
#include <utility>

namespace {

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

MailServer smtpServer(const SmtpAccount& account) {
    MailServer server;
    server.scheme = "smtp";
    server.host = account.host;
    server.port = account.port;
    switch (account.security) {
    case SmtpAccount::Security::None:
        server.tls = MailServer::Tls::None;
        break;
    case SmtpAccount::Security::StartTls:
        server.tls = MailServer::Tls::StartTls;
        break;
    case SmtpAccount::Security::Tls:
        server.tls = MailServer::Tls::Implicit;
        break;
    }
    server.verifyCertificates = account.verifyCertificates;
    return server;
}

// Replies that close the session rather than answer the message.
constexpr long kServiceClosing = 421;
// Replies about the login rather than the message.
constexpr long kLoginRequired = 530;
constexpr long kLoginRefused = 535;
// The one refusal of the sender that is about the message: its size.
constexpr long kMessageTooBig = 552;

// The address of a "RCPT TO:<address> ..." command; libcurl writes it
// between angle brackets.
QString recipientOf(const QByteArray& command) {
    const qsizetype open = command.indexOf('<');
    const qsizetype close = command.indexOf('>', open + 1);
    if (open < 0 || close < 0)
        return QString();
    return QString::fromUtf8(command.mid(open + 1, close - open - 1));
}

} // namespace

// The libcurl handle and what the debug callback learns from the dialogue.
struct SmtpTransport::Session {
    CurlHandle handle;
    const std::atomic_bool* cancelled = nullptr;

    // The message being uploaded.
    const QByteArray* upload = nullptr;
    qsizetype uploaded = 0;
    bool connectionKept = false;

    // The dialogue of the current attempt. Commands are only classified,
    // never kept: an AUTH line carries the login.
    Stage stage = Stage::Greeting;
    // What the last EHLO on this connection offered; known once its reply
    // is complete. A new connection says EHLO again.
    bool inEhlo = false;
    bool capabilitiesKnown = false;
    bool offersSmtpUtf8 = false;
    QStringList replyLines;
    QString lastReply;
    long lastReplyCode = 0;
    Stage lastReplyStage = Stage::Greeting;
    // The address of the last RCPT command, and of the one the last reply
    // answered.
    QString recipient;
    QString lastReplyRecipient;

    void resetDialogue() {
        stage = Stage::Greeting;
        replyLines.clear();
        lastReply.clear();
        lastReplyCode = 0;
        lastReplyStage = Stage::Greeting;
        recipient.clear();
        lastReplyRecipient.clear();
        handle.clearError();
    }

    void command(const char* data, size_t size) {
        const QByteArray line = QByteArray(data, qsizetype(size)).left(10).toUpper();
        if (line.startsWith("EHLO") || line.startsWith("HELO")) {
            stage = stage == Stage::Greeting ? Stage::Hello : stage;
            inEhlo = true;
            capabilitiesKnown = false;
            offersSmtpUtf8 = false;
        } else if (line.startsWith("STARTTLS"))
            stage = Stage::StartTls;
        else if (line.startsWith("AUTH"))
            stage = Stage::Login;
        else if (line.startsWith("MAIL"))
            stage = Stage::Sender;
        else if (line.startsWith("RCPT")) {
            stage = Stage::Recipients;
            recipient = recipientOf(QByteArray(data, qsizetype(size)));
        } else if (line.startsWith("DATA"))
            stage = Stage::Data;
        else if (line.startsWith("QUIT"))
            stage = Stage::Quit;
    }

    void reply(const char* data, size_t size) {
        // libcurl says QUIT after a refusal; its answer must not hide the refusal.
        if (stage == Stage::Quit)
            return;
        const QString text = QString::fromUtf8(data, qsizetype(size));
        for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            line = MimeMessageBuilder::singleLine(line).trimmed();
            if (line.isEmpty())
                continue;
            const bool numbered =
                line.size() >= 3 && line[0].isDigit() && line[1].isDigit() && line[2].isDigit();
            const bool continues = numbered && line.size() > 3 && line[3] == QLatin1Char('-');
            if (inEhlo && line.startsWith(QLatin1Char('2')) &&
                line.mid(4)
                        .section(QLatin1Char(' '), 0, 0)
                        .compare(QLatin1String("SMTPUTF8"), Qt::CaseInsensitive) == 0)
                offersSmtpUtf8 = true;
            if (inEhlo && !continues) {
                inEhlo = false;
                capabilitiesKnown = line.startsWith(QLatin1Char('2'));
            }
            replyLines.append(continues && !replyLines.isEmpty() ? line.mid(4) : line);
            if (continues)
                continue;
            // The reply is complete: keep it as one line, code first.
            QString joined = replyLines.join(QLatin1Char(' '));
            if (continues || (numbered && line.size() > 3 && replyLines.size() > 1))
                joined = line.left(3) + QLatin1Char(' ') + replyLines.join(QLatin1Char(' ')).mid(4);
            lastReply = joined.left(1000);
            lastReplyCode = numbered ? line.left(3).toLong() : 0;
            lastReplyStage = stage;
            lastReplyRecipient = stage == Stage::Recipients ? recipient : QString();
            replyLines.clear();
        }
    }

    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
        auto* session = static_cast<Session*>(self);
        if (type == CURLINFO_HEADER_OUT)
            session->command(data, size);
        else if (type == CURLINFO_HEADER_IN)
            session->reply(data, size);
        return 0;
    }

    // Called by libcurl about once a second, and more often while data
    // flows, also while it waits for a reply: a non-zero answer gives up.
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Session*>(self)->cancelled->load() ? 1 : 0;
    }

    // The answer to a command without a message (the NOOP that learns what
    // the server offers) is not wanted.
    static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

    static size_t read(char* buffer, size_t size, size_t count, void* self) {
        auto* session = static_cast<Session*>(self);
        if (!session->upload)
            return 0;
        const qsizetype left = session->upload->size() - session->uploaded;
        const size_t n = std::min(size * count, size_t(left));
        std::memcpy(buffer, session->upload->constData() + session->uploaded, n);
        session->uploaded += qsizetype(n);
        return n;
    }
};

SmtpTransport::SmtpTransport(SmtpAccount account, std::shared_ptr<PasswordSource> passwords)
    : SmtpTransport(std::move(account), std::move(passwords), Timeouts()) {}

SmtpTransport::SmtpTransport(SmtpAccount account, std::shared_ptr<PasswordSource> passwords,
                             Timeouts timeouts)
    : m_account(std::move(account)), m_passwords(std::move(passwords)), m_timeouts(timeouts) {
    CurlHandle::initGlobal();
}

SmtpTransport::~SmtpTransport() = default;

void SmtpTransport::close() {
    m_session.reset(); // curl_easy_cleanup says QUIT on an open connection
}

void SmtpTransport::abandonSession() {
    if (!m_session)
        return;
    // libcurl would say QUIT on the kept connection and wait for the answer;
    // with the socket shut down, that fails at once and the handle is freed.
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(m_session->handle.get(), CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
        socket != CURL_SOCKET_BAD)
        ::shutdown(socket, SHUT_RDWR);
    m_session.reset();
}

QString SmtpTransport::setUpProblem() const {
    if (!m_account.isConfigured())
        return QStringLiteral("No SMTP server is set up.");
    if (!MailServer::isHostName(m_account.host))
        return QStringLiteral("The SMTP server name \"%1\" is not valid.")
            .arg(MimeMessageBuilder::singleLine(m_account.host));
    return QString();
}

DeliveryResult SmtpTransport::deliver(const Envelope& envelope, const QByteArray& mime) {
    using Outcome = DeliveryResult::Outcome;
    if (const QString problem = setUpProblem(); !problem.isEmpty())
        return {Outcome::Temporary, problem};
    if (m_cancelled)
        return {Outcome::Temporary, QStringLiteral("Sending was given up.")};

    bool mayRetryFresh = false;
    DeliveryResult result = attempt(envelope, mime, false, &mayRetryFresh);
    // A connection kept from an earlier message may have been dropped by the
    // server meanwhile, or the server closed or reset this one in the middle
    // of the session; before the message's end went out, one fresh try is
    // safe.
    if (mayRetryFresh) {
        result = attempt(envelope, mime, true, &mayRetryFresh);
        // Lost once more: this mail waits for its own later try, while the
        // other connections go on.
        if (mayRetryFresh)
            result.onlyThisMessage = true;
    }
    // An access token the server refused may have been revoked or expired
    // early: one more try with a token fresh from the provider.
    if (m_loginRefused && m_account.usesOAuth() && !m_cancelled) {
        if (const auto& tokens = m_passwords ? m_passwords->accessTokens() : nullptr)
            tokens->refused(m_account, m_token);
        result = attempt(envelope, mime, true, &mayRetryFresh);
        if (m_loginRefused)
            result.signInNeeded = true;
    }
    return explained(result);
}

DeliveryResult SmtpTransport::explained(DeliveryResult result) const {
    if (result.outcome == DeliveryResult::Outcome::Delivered)
        return result;
    const QString words =
        SignInAdvice::explain(result.serverReply, m_account.usesOAuth(), m_loginRefused);
    if (!words.isEmpty())
        result.serverReply = words;
    return result;
}

// The envelope in libcurl's terms.
struct SmtpTransport::CurlEnvelope {
    QByteArray sender; // "<address>"
    Slist recipients;
    // The first address that goes out only with SMTPUTF8 (its local part is
    // beyond ASCII); empty when none.
    QString needsSmtpUtf8;

    // Checks the addresses and writes libcurl's recipient list; gives what
    // becomes of a message with an address that cannot be used.
    std::optional<DeliveryResult> take(const Envelope& envelope) {
        using Outcome = DeliveryResult::Outcome;
        const Mailbox& from = envelope.sender;
        if (!from.isUsable())
            return DeliveryResult{Outcome::Temporary,
                                  QStringLiteral("The sender address \"%1\" cannot be used.")
                                      .arg(MimeMessageBuilder::singleLine(from.address()))};
        needsSmtpUtf8 = from.needsSmtpUtf8() ? from.address() : QString();
        if (envelope.recipients.isEmpty())
            return DeliveryResult{Outcome::Permanent,
                                  QStringLiteral("The message has no recipient.")};
        for (const Mailbox& mailbox : envelope.recipients) {
            if (!mailbox.isUsable())
                return DeliveryResult{Outcome::Permanent,
                                      QStringLiteral("The recipient address \"%1\" cannot be used.")
                                          .arg(MimeMessageBuilder::singleLine(mailbox.address()))};
            if (needsSmtpUtf8.isEmpty() && mailbox.needsSmtpUtf8())
                needsSmtpUtf8 = mailbox.address();
            const QByteArray path = '<' + mailbox.envelopeAddress().toUtf8() + '>';
            curl_slist* grown = curl_slist_append(recipients.get(), path.constData());
            if (!grown)
                return DeliveryResult{Outcome::Temporary, QStringLiteral("Out of memory.")};
            (void)recipients.release();
            recipients.reset(grown);
        }
        sender = '<' + from.envelopeAddress().toUtf8() + '>';
        return std::nullopt;
    }
};

DeliveryResult SmtpTransport::attempt(const Envelope& envelope, const QByteArray& mime, bool fresh,
                                      bool* mayRetryFresh) {
    *mayRetryFresh = false;
    m_loginRefused = false;
    CurlEnvelope curlEnvelope;
    if (std::optional<DeliveryResult> refused = curlEnvelope.take(envelope))
        return *refused;
    // A new connection of an account that signs in with its provider logs
    // in with a token looked up afresh, which may have been renewed since.
    if (m_session && m_account.usesOAuth() && !m_session->connectionKept)
        m_session.reset();
    if (!m_session)
        if (std::optional<DeliveryResult> failed = openSession())
            return *failed;
    if (!curlEnvelope.needsSmtpUtf8.isEmpty())
        if (std::optional<DeliveryResult> refused =
                checkSmtpUtf8(curlEnvelope.needsSmtpUtf8, fresh))
            return *refused;
    return send(curlEnvelope, mime, fresh, mayRetryFresh);
}

std::optional<DeliveryResult> SmtpTransport::lookUpPassword(QByteArray& password) {
    if (!m_account.wantsLogin())
        return std::nullopt;
    if (m_account.usesOAuth()) {
        const auto& tokens = m_passwords ? m_passwords->accessTokens() : nullptr;
        if (!tokens)
            return DeliveryResult{DeliveryResult::Outcome::Temporary,
                                  QStringLiteral("Signing in with the provider is not available.")};
        const AccessTokens::Result token = tokens->token(m_account);
        if (!token.ok()) {
            DeliveryResult result{DeliveryResult::Outcome::Temporary, token.error};
            result.signInNeeded = token.signInNeeded;
            return result;
        }
        m_token = token.token;
        password = token.token.toLatin1();
        return std::nullopt;
    }
    const std::optional<QString> found =
        m_passwords ? m_passwords->lookup(m_account) : std::nullopt;
    if (!found)
        return DeliveryResult{DeliveryResult::Outcome::Temporary,
                              QStringLiteral("No password is known for the SMTP user \"%1\".")
                                  .arg(MimeMessageBuilder::singleLine(m_account.user))};
    password = found->toUtf8();
    return std::nullopt;
}

std::optional<DeliveryResult> SmtpTransport::openSession() {
    QByteArray password;
    if (std::optional<DeliveryResult> failed = lookUpPassword(password))
        return failed;
    auto session = std::make_unique<Session>();
    if (!session->handle)
        return DeliveryResult{DeliveryResult::Outcome::Temporary,
                              QStringLiteral("The mail transport could not start.")};
    configure(*session, password);
    // libcurl keeps its own copies of the strings, so the password can go now.
    password.fill('\0');
    m_session = std::move(session);
    return std::nullopt;
}

void SmtpTransport::configure(Session& session, const QByteArray& password) const {
    CURL* c = session.handle.get();
    session.handle.aimAt(smtpServer(m_account));
    if (m_account.usesOAuth()) {
        // SASL XOAUTH2 with the access token, and no other mechanism.
        const QByteArray user = m_account.user.toUtf8();
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_XOAUTH2_BEARER, password.constData());
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=XOAUTH2");
    } else if (m_account.wantsLogin()) {
        const QByteArray user = m_account.user.toUtf8();
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Session::read);
    curl_easy_setopt(c, CURLOPT_READDATA, &session);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Session::discard);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(m_timeouts.connect.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(m_timeouts.stalled.count()));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(m_timeouts.reply.count()));
    // The debug callback reads the server's replies; nothing is printed.
    session.cancelled = &m_cancelled;
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Session::progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &session);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Session::debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &session);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
}

std::optional<DeliveryResult> SmtpTransport::checkSmtpUtf8(const QString& address, bool& fresh) {
    // Learn what the server offers before any mail command: a mail it
    // cannot take is refused here, with the reason, and nothing is sent.
    if (!m_session->capabilitiesKnown || fresh) {
        if (std::optional<DeliveryResult> failed = learnCapabilities(fresh))
            return failed;
        fresh = false;
    }
    if (!m_session->offersSmtpUtf8)
        return DeliveryResult{
            DeliveryResult::Outcome::Permanent,
            QStringLiteral("The address \"%1\" has characters beyond ASCII before the "
                           "\"@\", and the mail server does not offer SMTPUTF8, which such "
                           "an address needs. The mail was not sent.")
                .arg(MimeMessageBuilder::singleLine(address))};
    return std::nullopt;
}

std::optional<DeliveryResult> SmtpTransport::learnCapabilities(bool fresh) {
    Session& s = *m_session;
    CURL* c = s.handle.get();
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    s.resetDialogue();
    const CURLcode probe = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    countConnections();
    s.connectionKept = probe == CURLE_OK;
    if (probe == CURLE_OK)
        return std::nullopt;
    const QString reply = !s.lastReply.isEmpty() ? s.lastReply : s.handle.errorText(probe);
    close();
    return DeliveryResult{DeliveryResult::Outcome::Temporary, reply};
}

DeliveryResult SmtpTransport::send(const CurlEnvelope& envelope, const QByteArray& mime, bool fresh,
                                   bool* mayRetryFresh) {
    Session& s = *m_session;
    CURL* c = s.handle.get();
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelope.sender.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, envelope.recipients.get());
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(mime.size()));
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    s.upload = &mime;
    s.uploaded = 0;
    s.resetDialogue();
    // libcurl keeps the connection after a message went through.
    const bool reusing = s.connectionKept && !fresh;

    const CURLcode code = curl_easy_perform(c);
    s.connectionKept = code == CURLE_OK;

    s.upload = nullptr;
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, static_cast<curl_slist*>(nullptr));
    const long connects = countConnections();

    if (code == CURLE_OK)
        return {DeliveryResult::Outcome::Delivered, s.lastReply};
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        abandonSession();
        return {DeliveryResult::Outcome::Temporary, QStringLiteral("Sending was given up.")};
    }
    // Once the whole message went, the server may have taken it before the
    // connection broke: that mail is not sent again at once.
    const bool endSent = s.stage == Stage::Data && s.uploaded >= mime.size();
    return judgeFailure(code, reusing && connects == 0, endSent, mayRetryFresh);
}

long SmtpTransport::countConnections() {
    long connects = 0;
    curl_easy_getinfo(m_session->handle.get(), CURLINFO_NUM_CONNECTS, &connects);
    m_connections += connects;
    return connects;
}

DeliveryResult SmtpTransport::judgeFailure(int curlCode, bool onKeptConnection, bool endSent,
                                           bool* mayRetryFresh) {
    using Outcome = DeliveryResult::Outcome;
    const auto code = CURLcode(curlCode);
    Session& s = *m_session;
    long replyCode = s.lastReplyCode;
    if (replyCode == 0)
        curl_easy_getinfo(s.handle.get(), CURLINFO_RESPONSE_CODE, &replyCode);
    const bool refused = replyCode >= 400 && replyCode <= 599;
    const Stage stage = refused ? s.lastReplyStage : s.stage;
    const QString reply =
        refused && !s.lastReply.isEmpty() ? s.lastReply : s.handle.errorText(code);
    // The session that timed out is ended here and now (s goes with it).
    if (code == CURLE_OPERATION_TIMEDOUT)
        abandonSession();

    if (onKeptConnection && stage != Stage::Data && (!refused || replyCode == kServiceClosing)) {
        *mayRetryFresh = true;
        return {Outcome::Temporary, reply};
    }
    // The server closed or reset the connection after its greeting, between
    // or in the middle of the commands (a connection that is never greeted
    // is the server's refusal and holds every connection, as a refused
    // greeting does).
    const bool lost =
        (code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING) &&
        !refused && stage != Stage::Greeting && !endSent;
    if (lost) {
        *mayRetryFresh = true;
        return {Outcome::Temporary, reply};
    }

    // A refused login may be a changed password: look it up again next time.
    if (stage == Stage::Login || code == CURLE_LOGIN_DENIED) {
        m_loginRefused = true;
        close();
    }

    // Only a refusal of this message's recipients or content is permanent. A
    // refusal of the session (greeting, STARTTLS, login), a demand to log in,
    // or a refusal of the sender address says something about the account,
    // not the message: it would refuse every message alike, so the mail stays
    // queued until the account is put right instead of bouncing the whole queue.
    const bool aboutMessage = stage == Stage::Recipients || stage == Stage::Data ||
                              (stage == Stage::Sender && replyCode == kMessageTooBig);
    const bool loginProblem =
        code == CURLE_LOGIN_DENIED || replyCode == kLoginRequired || replyCode == kLoginRefused;
    if (refused && replyCode >= 500 && aboutMessage && !loginProblem) {
        DeliveryResult result{Outcome::Permanent, reply};
        if (stage == Stage::Recipients)
            result.refusedRecipient = s.lastReplyRecipient;
        return result;
    }
    DeliveryResult result{Outcome::Temporary, reply};
    result.onlyThisMessage = refused && aboutMessage && replyCode != kServiceClosing;
    return result;
}
