#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real SMTP server (aiosmtpd, run by Debian's python3) on 127.0.0.1 for one
// test, storing what it accepts in a folder. Stopped on destruction.
class SmtpTestServer {
public:
    struct Received {
        QString from;
        QStringList to;
        QStringList mailOptions; // parameters of MAIL FROM, such as "SMTPUTF8"
        QByteArray content;
    };

    // A port on 127.0.0.1 that nothing listens on right now.
    static quint16 freePort();

    explicit SmtpTestServer(QStringList options = {}, quint16 port = 0);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    bool isRunning() const { return m_ready; }
    quint16 port() const { return m_port; }
    QString errorText() const { return m_error; }

    QList<Received> received() const;
    // Lines the server logged about the dialogue ("EHLO", "AUTH PLAIN ok", ...).
    QStringList events() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_ready = false;
    QString m_error;
};
