#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real IMAP server (Dovecot) on 127.0.0.1 for one test: IMAPS and plain
// IMAP with STARTTLS, a self-signed certificate the test trusts through
// caFile(), one user "ann" with the password "secret" from a passwd file,
// and Maildir folders in a temporary folder. Runs as root, as the CI does:
// Dovecot's own users serve the logins and the mail. Stopped on destruction.
class ImapTestServer {
public:
    // extraConfig: more lines for the configuration, such as a folder
    // marked for special use inside the namespace block.
    explicit ImapTestServer(const QStringList& namespaceLines = {});
    // Also takes SASL XOAUTH2 and OAUTHBEARER, checking each token at this
    // introspection URL of an authorization server (Dovecot's oauth2 passdb).
    ImapTestServer(const QStringList& namespaceLines, const QString& introspectionUrl);
    ~ImapTestServer();
    ImapTestServer(const ImapTestServer&) = delete;
    ImapTestServer& operator=(const ImapTestServer&) = delete;

    bool isRunning() const { return m_running; }
    QString errorText() const { return m_error; }
    quint16 tlsPort() const { return m_tlsPort; }
    quint16 plainPort() const { return m_plainPort; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    // A certificate the server does not use, for a trust that fails.
    QString otherCaFile() const { return m_dir.filePath(QStringLiteral("other.pem")); }
    static QString user() { return QStringLiteral("ann"); }
    static QString password() { return QStringLiteral("secret"); }

    // What the server logged, for the message of a failed test.
    QString log() const;

    // Ends the server, as a crash or a network failure would; start() brings it back.
    void stop();
    bool start();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_tlsPort = 0;
    quint16 m_plainPort = 0;
    bool m_running = false;
    QString m_error;
};
