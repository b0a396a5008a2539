#pragma once

#include "platform/mail/delivery/SmtpAccount.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>

class PasswordSource;

// One connection to the user's IMAP server. libcurl connects, checks the
// certificate, upgrades with STARTTLS and logs in; the commands after that
// are this class's own, so that literals (headers, parts of a message) are
// read in full and bounded. TLS is required for "tls" and "starttls", never
// merely tried; with "none" no login is made. An account that signs in with
// its provider logs in with SASL XOAUTH2 and its access token. The user and password are
// the SMTP ones when the IMAP account names no user of its own. Not
// thread-safe: a session belongs to one thread.
class ImapSession {
public:
    struct Options {
        // A file of certificates to trust besides the system's; empty: the system's only.
        QString caFile;
        std::chrono::seconds connectTimeout{30};
        // Longest wait for any one part of a reply.
        std::chrono::seconds replyTimeout{120};
        // Set from another thread: the session gives up as soon as it can.
        const std::atomic_bool* cancelled = nullptr;
    };

    struct Reply {
        bool ok = false;            // the tagged answer was OK
        QByteArray status;          // OK, NO, BAD; empty when the connection failed
        QString text;               // what the server said with it, or what went wrong
        QList<QByteArray> untagged; // each untagged response without "* ", literals inline
    };

    // The largest literal taken from the server: every read asks for less,
    // so a bigger one means a server that sends what was not asked for.
    static constexpr qint64 kMaxLiteral = 4 * 1024 * 1024;

    ImapSession(SmtpAccount account, std::shared_ptr<PasswordSource> passwords, Options options);
    ~ImapSession();
    ImapSession(const ImapSession&) = delete;
    ImapSession& operator=(const ImapSession&) = delete;

    // Connects and logs in, unless it is open; false with the reason in error().
    bool open();
    bool isOpen() const;
    // Sends the command (without tag) and reads up to its tagged answer.
    Reply command(const QByteArray& command);
    // Adds the message to the folder (its encoded name) with the flags given, e.g. "(\\Seen)".
    Reply append(const QByteArray& folder, const QByteArray& message, const QByteArray& flags);
    // Logs out and ends the connection.
    void close();

    QString error() const { return m_error; }
    // The last open() failed because the sign-in with the provider must be renewed.
    bool signInNeeded() const { return m_signInNeeded; }
    // What the server offered after the login, in upper case.
    bool hasCapability(const char* name) const;
    // The account under which PasswordSource keeps the IMAP password: the
    // SMTP account itself when the IMAP account uses the same user, else
    // one with the IMAP server, port and user.
    static SmtpAccount passwordKey(const SmtpAccount& account);
    // "user@host:port", to tell the accounts' folders apart.
    QString accountKey() const;
    // Everything read from the server since the session was made.
    qint64 bytesReceived() const { return m_received; }
    const ImapAccount& imap() const { return m_account.imap; }

private:
    struct Curl;
    QString loginUser() const;
    bool encrypted() const;
    // The account signs in with its provider: the login is SASL XOAUTH2.
    bool usesOAuth() const;
    // "host:port", as the messages name the server.
    QString where() const;
    // The steps of open(); each false with the reason in m_error.
    bool checkAccount();
    bool lookUpPassword(QByteArray& password);
    std::unique_ptr<Curl> prepare(const QByteArray& password);
    bool connect(Curl& curl);
    QString connectError(int curlCode, const QString& detail);
    bool readCapabilities();
    bool probeWithoutLogin();
    QString wantsLogin() const;
    bool sendAll(const QByteArray& bytes);
    // One response with its literals; empty with m_error set on failure.
    QByteArray readResponse();
    bool readLine(QByteArray& line);
    bool fill();
    Reply failed(const QString& why);
    Reply readUntilTagged(const QByteArray& tag, Reply reply, bool* continuation);

    SmtpAccount m_account;
    std::shared_ptr<PasswordSource> m_passwords;
    Options m_options;
    std::unique_ptr<Curl> m_curl;
    QByteArray m_in;
    int m_tag = 0;
    qint64 m_received = 0;
    QStringList m_capabilities;
    QString m_error;
    QString m_token; // the access token of the last login
    bool m_loginRefused = false;
    bool m_signInNeeded = false;
};
