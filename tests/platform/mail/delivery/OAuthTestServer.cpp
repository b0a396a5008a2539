#include "OAuthTestServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>

OAuthTestServer::OAuthTestServer(QStringList options) {
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments(QStringList{QStringLiteral(LETTERLOOM_OAUTH_TEST_SERVER)} + options);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return;
    }
    QByteArray out;
    while (!out.contains('\n') && m_process.state() == QProcess::Running &&
           m_process.waitForReadyRead(20000))
        out += m_process.readAllStandardOutput();
    if (out.startsWith("READY "))
        m_port = quint16(out.mid(6).trimmed().toUInt());
    if (!m_port)
        m_error = QString::fromLocal8Bit(out + m_process.readAllStandardError());
}

OAuthTestServer::~OAuthTestServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // ends its command loop
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString OAuthTestServer::url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
}

bool OAuthTestServer::command(const QByteArray& line, QByteArray* answer) {
    m_process.write(line + '\n');
    QByteArray out;
    while (!out.contains('\n') && m_process.state() == QProcess::Running &&
           m_process.waitForReadyRead(10000))
        out += m_process.readAllStandardOutput();
    if (answer)
        *answer = out.trimmed();
    return out.startsWith("OK");
}

bool OAuthTestServer::serveNextToken(const QByteArray& body) {
    QFile file(m_dir.filePath(QStringLiteral("next.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
        return false;
    file.close();
    return command("serve " + QFile::encodeName(file.fileName()));
}

int OAuthTestServer::codeGrants() {
    QByteArray answer;
    command("counts", &answer);
    return answer.split(' ').value(1).toInt();
}

int OAuthTestServer::refreshGrants() {
    QByteArray answer;
    command("counts", &answer);
    return answer.split(' ').value(2).toInt();
}

QByteArray OAuthTestServer::codeGrant() {
    const QByteArray verifier = QByteArray(43, 'v');
    const QByteArray challenge =
        QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QString redirect = QStringLiteral("http://127.0.0.1:9/");
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {"-s", "-o", "/dev/null", "-w", "%{redirect_url}",
                authorizationUrl() +
                    QStringLiteral("?response_type=code&client_id=letterloom-test&redirect_uri=%1"
                                   "&state=s&code_challenge=%2&code_challenge_method=S256")
                        .arg(redirect, QString::fromLatin1(challenge))});
    curl.waitForFinished(10000);
    const QUrl location(QString::fromUtf8(curl.readAllStandardOutput()));
    const QString code = QUrlQuery(location).queryItemValue(QStringLiteral("code"));
    curl.start(QStringLiteral("curl"),
               {"-s", "-d",
                QStringLiteral("grant_type=authorization_code&client_id=letterloom-test&code=%1"
                               "&redirect_uri=%2&code_verifier=%3")
                    .arg(code, redirect, QString::fromLatin1(verifier)),
                tokenUrl()});
    curl.waitForFinished(10000);
    return curl.readAllStandardOutput();
}
