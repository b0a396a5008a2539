#include "OAuthTestServer.h"

#include <QFile>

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
