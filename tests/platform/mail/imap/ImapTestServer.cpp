#include "ImapTestServer.h"

#include "LoopbackPort.h"

#include <QDir>
#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool makeCertificate(const QString& dir, const QString& name) {
    QProcess openssl;
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    const QString base = dir + QLatin1Char('/') + name;
    // An elliptic-curve key: made at once, where RSA takes a while.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-keyout"),
                   base + QStringLiteral("-key.pem"), QStringLiteral("-out"),
                   base + QStringLiteral(".pem")});
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// Under /tmp itself: Dovecot's users must reach the folder, which a test's
// own temporary folder (inside its private home) does not let them.
ImapTestServer::ImapTestServer(const QStringList& namespaceLines)
    : ImapTestServer(namespaceLines, QString()) {}

ImapTestServer::ImapTestServer(const QStringList& namespaceLines, const QString& introspectionUrl)
    : m_dir(QStringLiteral("/tmp/letterloom-imap-XXXXXX")) {
    if (::geteuid() != 0) {
        m_error = QStringLiteral("The IMAP test server runs as root only.");
        return;
    }
    // getpwnam's answer lives until its next call: the ids are copied at once.
    const passwd* found = ::getpwnam("dovecot");
    const uid_t mailUid = found ? found->pw_uid : 0;
    const gid_t mailGid = found ? found->pw_gid : 0;
    if (!found || !::getpwnam("dovenull")) {
        m_error = QStringLiteral("Dovecot's users are missing (dovecot-imapd).");
        return;
    }
    const QString dir = m_dir.path();
    // The folder must be reachable by Dovecot's users.
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    if (!makeCertificate(dir, QStringLiteral("cert")) ||
        !makeCertificate(dir, QStringLiteral("other"))) {
        m_error = QStringLiteral("openssl could not make a certificate.");
        return;
    }
    QDir().mkpath(dir + QStringLiteral("/run"));
    QDir().mkpath(dir + QStringLiteral("/mail/") + user() + QStringLiteral("/Maildir"));
    for (const QString& owned : {QStringLiteral("/mail"), QStringLiteral("/mail/") + user(),
                                 QStringLiteral("/mail/") + user() + QStringLiteral("/Maildir")})
        if (::chown(QFile::encodeName(dir + owned).constData(), mailUid, mailGid) != 0) {
            m_error = QStringLiteral("The mail folder cannot be given to Dovecot.");
            return;
        }
    writeFile(
        dir + QStringLiteral("/passwd"),
        (user() + QStringLiteral(":{PLAIN}") + password() + QStringLiteral("::::::\n")).toUtf8());
    m_tlsPort = loopback::freePort();
    m_plainPort = loopback::freePort();
    while (m_plainPort == m_tlsPort)
        m_plainPort = loopback::freePort();
    const QString config =
        QStringLiteral(
            "base_dir = %1/run\n"
            "instance_name = letterloom-test-%2\n"
            "log_path = %1/log\n"
            "listen = 127.0.0.1\n"
            "protocols = imap\n"
            "ssl = required\n"
            "ssl_cert = <%1/cert.pem\n"
            "ssl_key = <%1/cert-key.pem\n"
            "default_login_user = dovenull\n"
            "default_internal_user = dovecot\n"
            "first_valid_uid = 0\n"
            "auth_mechanisms = plain login%6\n"
            "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN %1/passwd\n}\n"
            "%7"
            "userdb {\n  driver = static\n  args = uid=dovecot gid=dovecot home=%1/mail/%u\n}\n"
            "mail_location = maildir:~/Maildir\n"
            "namespace inbox {\n  inbox = yes\n  separator = /\n%5}\n"
            "service imap-login {\n  chroot =\n"
            "  inet_listener imap {\n    port = %3\n  }\n"
            "  inet_listener imaps {\n    port = %4\n  }\n}\n"
            "service anvil {\n  chroot =\n}\n")
            .arg(dir)
            .arg(m_tlsPort)
            .arg(m_plainPort)
            .arg(m_tlsPort)
            .arg(namespaceLines.join(QLatin1Char('\n')) + QLatin1Char('\n'))
            .arg(introspectionUrl.isEmpty() ? QString() : QStringLiteral(" xoauth2 oauthbearer"))
            .arg(introspectionUrl.isEmpty()
                     ? QString()
                     : QStringLiteral("passdb {\n  driver = oauth2\n  mechanisms = xoauth2 "
                                      "oauthbearer\n  args = %1/oauth2.conf\n}\n")
                           .arg(dir));
    if (!introspectionUrl.isEmpty())
        writeFile(dir + QStringLiteral("/oauth2.conf"),
                  QStringLiteral("introspection_url = %1\nintrospection_mode = post\n"
                                 "force_introspection = yes\nusername_attribute = username\n"
                                 "active_attribute = active\nactive_value = true\n")
                      .arg(introspectionUrl)
                      .toUtf8());
    writeFile(dir + QStringLiteral("/dovecot.conf"), config.toUtf8());
    start();
}

ImapTestServer::~ImapTestServer() {
    stop();
}

bool ImapTestServer::start() {
    if (m_running)
        return true;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("/usr/sbin/dovecot"),
                    {QStringLiteral("-F"), QStringLiteral("-c"),
                     m_dir.filePath(QStringLiteral("dovecot.conf"))});
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("Dovecot did not start: %1").arg(m_process.errorString());
        return false;
    }
    if (!loopback::waitForPort(m_tlsPort) || !loopback::waitForPort(m_plainPort)) {
        QFile log(m_dir.filePath(QStringLiteral("log")));
        log.open(QIODevice::ReadOnly);
        m_error =
            QStringLiteral("Dovecot does not listen: %1 %2")
                .arg(QString::fromUtf8(m_process.readAll()), QString::fromUtf8(log.readAll()));
        stop();
        return false;
    }
    m_running = true;
    return true;
}

void ImapTestServer::stop() {
    if (m_process.state() == QProcess::NotRunning) {
        m_running = false;
        return;
    }
    // SIGTERM ends the master and with it every process it started.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_running = false;
}

QString ImapTestServer::log() const {
    QFile file(m_dir.filePath(QStringLiteral("log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
