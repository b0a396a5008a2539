#include "SmtpTestServer.h"

#include "LoopbackPort.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


quint16 SmtpTestServer::freePort() {
    return loopback::freePort();
}

SmtpTestServer::SmtpTestServer(QStringList options, quint16 port)
    : m_port(port ? port : freePort()) {
    const QString script = QStringLiteral(LETTERLOOM_SMTP_TEST_SERVER);
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments(QStringList{script, QStringLiteral("--port"), QString::number(m_port),
                                       QStringLiteral("--dir"), m_dir.path()} +
                           options);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return;
    }
    QByteArray out;
    while (!out.contains("READY") && m_process.state() == QProcess::Running &&
           m_process.waitForReadyRead(20000))
        out += m_process.readAllStandardOutput();
    m_ready = out.contains("READY");
    if (!m_ready)
        m_error = QString::fromLocal8Bit(m_process.readAllStandardError());
}

SmtpTestServer::~SmtpTestServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QList<SmtpTestServer::Received> SmtpTestServer::received() const {
    QList<Received> result;
    const QDir folder(m_dir.filePath(QStringLiteral("new")));
    for (const QString& name :
         folder.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        Received message;
        QFile content(folder.filePath(name));
        if (content.open(QIODevice::ReadOnly))
            message.content = content.readAll();
        QFile envelope(
            folder.filePath(QString(name).replace(QLatin1String(".eml"), QLatin1String(".json"))));
        if (envelope.open(QIODevice::ReadOnly)) {
            const QJsonObject json = QJsonDocument::fromJson(envelope.readAll()).object();
            message.from = json.value(QLatin1String("from")).toString();
            for (const auto& to : json.value(QLatin1String("to")).toArray())
                message.to.append(to.toString());
            for (const auto& option : json.value(QLatin1String("options")).toArray())
                message.mailOptions.append(option.toString());
        }
        result.append(message);
    }
    return result;
}

QStringList SmtpTestServer::events() const {
    QFile log(m_dir.filePath(QStringLiteral("events.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
