#pragma once

#include "platform/mail/delivery/MailTransport.h"
#include "platform/mail/delivery/SmtpAccount.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class PasswordSource;

// Hands messages to the account's SMTP server with libcurl. Domains beyond
// ASCII go into the envelope in their IDNA form. One easy handle
// lives for the transport's life, so consecutive messages share one
// connection (and one login) while the server keeps it open. STARTTLS is
// required for "starttls", TLS from the start for "tls"; "none" never logs in.
// Outcomes: Delivered on acceptance; Permanent only when the server refuses
// this message's recipients, content or size with a 5xx reply (or the
// envelope holds no usable recipient, or an address needs SMTPUTF8 and
// the server does not offer it: then no mail command is sent, the server's
// offer being learnt first with a NOOP); everything else - 4xx replies, no
// connection, timeouts, TLS failures, a refused login, a refused sender - is
// Temporary, with serverReply holding the server's last reply or the error.
// An account that signs in with its provider logs in with SASL XOAUTH2 and
// its access token; a refused token is renewed once, and when that fails
// too the result asks for a new sign-in (signInNeeded).
// A connection the server closes or resets after its greeting and before the
// message's end went out is opened afresh and the message tried once more at
// once; lost again, the failure is this message's only (onlyThisMessage).
// The account is fixed for the transport's life: make a new one when it changes.
// Not thread-safe: one transport belongs to the one delivery thread.
class SmtpTransport : public MailTransport {
public:
    struct Timeouts {
        std::chrono::seconds connect{30};
        // A transfer slower than one byte per second for this long is given up.
        std::chrono::seconds stalled{60};
        // Longest wait for any one server reply.
        std::chrono::seconds reply{120};
    };

    // passwords may be null: then an account with a user cannot log in.
    SmtpTransport(SmtpAccount account, std::shared_ptr<PasswordSource> passwords);
    SmtpTransport(SmtpAccount account, std::shared_ptr<PasswordSource> passwords,
                  Timeouts timeouts);
    ~SmtpTransport() override;
    SmtpTransport(const SmtpTransport&) = delete;
    SmtpTransport& operator=(const SmtpTransport&) = delete;

    DeliveryResult deliver(const Envelope& envelope, const QByteArray& mime) override;
    void close() override;
    void cancel() override { m_cancelled = true; }

    const SmtpAccount& account() const { return m_account; }
    // Connections opened since the transport was made.
    long connectionsOpened() const { return m_connections; }

private:
    struct Session;
    struct CurlEnvelope;
    enum class Stage { Greeting, Hello, StartTls, Login, Sender, Recipients, Data, Quit };

    // One try of the message: on the kept connection, or on a new one when fresh.
    DeliveryResult attempt(const Envelope& envelope, const QByteArray& mime, bool fresh,
                           bool* mayRetryFresh);
    QString setUpProblem() const;
    // Each gives what became of the message when it cannot go on, else nothing.
    // The password, or for an account that signs in with its provider the
    // access token (refreshed when due, which may wait on the network).
    std::optional<DeliveryResult> lookUpPassword(QByteArray& password);
    // The result with words for a refused login that say what to do.
    DeliveryResult explained(DeliveryResult result) const;
    std::optional<DeliveryResult> openSession();
    void configure(Session& session, const QByteArray& password) const;
    // Refuses a mail whose addresses need SMTPUTF8 when the server does not
    // offer it, learning the offer first when it is not known; a fresh
    // connection made for that is the one the mail goes out on.
    std::optional<DeliveryResult> checkSmtpUtf8(const QString& address, bool& fresh);
    std::optional<DeliveryResult> learnCapabilities(bool fresh);
    DeliveryResult send(const CurlEnvelope& envelope, const QByteArray& mime, bool fresh,
                        bool* mayRetryFresh);
    // What a failed send means for the message; sets mayRetryFresh when a
    // connection kept from before was found dropped before any data went, or
    // the connection was lost before the message's end went (endSent: it went).
    DeliveryResult judgeFailure(int curlCode, bool onKeptConnection, bool endSent,
                                bool* mayRetryFresh);
    // Adds the connections the last transfer opened to the count.
    long countConnections();
    // Ends a session that was given up (timed out or cancelled) without
    // the goodbye: a server that stopped answering would hold the close for
    // its whole reply timeout.
    void abandonSession();

    SmtpAccount m_account;
    std::shared_ptr<PasswordSource> m_passwords;
    Timeouts m_timeouts;
    std::unique_ptr<Session> m_session;
    long m_connections = 0;
    std::atomic_bool m_cancelled{false};
    // The access token of the open session, and whether the last attempt's
    // login was refused.
    QString m_token;
    bool m_loginRefused = false;
};
