#pragma once

// Postfix's smtp-sink and smtp-source for the delivery benchmarks: a sink on
// a free port of 127.0.0.1, and the rate smtp-source reaches against it with
// one session reusing one connection (-s 1 -d).

#include "tests/support/LoopbackPort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace bench {

inline const QString kSmtpSink = QStringLiteral("/usr/sbin/smtp-sink");
inline const QString kSmtpSource = QStringLiteral("/usr/sbin/smtp-source");

inline bool havePostfixTools() {
    if (QFileInfo::exists(kSmtpSink) && QFileInfo::exists(kSmtpSource))
        return true;
    std::fprintf(stderr, "smtp-sink and smtp-source come with the postfix package: "
                         "DEBIAN_FRONTEND=noninteractive apt-get install -y postfix\n");
    return false;
}

using loopback::freePort;
using loopback::waitForPort;

// smtp-sink on 127.0.0.1 for as long as the object lives.
class SmtpSink {
public:
    SmtpSink() : m_port(freePort()) {
        QStringList args;
        if (::geteuid() == 0)
            args << QStringLiteral("-u") << QStringLiteral("nobody");
        args << QStringLiteral("127.0.0.1:%1").arg(m_port) << QStringLiteral("64");
        m_process.start(kSmtpSink, args);
        m_up = m_process.waitForStarted(5000) && waitForPort(m_port);
    }
    ~SmtpSink() {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    bool isUp() const { return m_up; }
    quint16 port() const { return m_port; }

    // CPU time the sink has used so far, in microseconds (at the kernel's
    // tick resolution): compared before and after a run, it shows how hard a
    // sender makes the sink work per message.
    double cpuMicros() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        // The fields after the command name, which is in parentheses.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
        return ticks * 1e6 / double(::sysconf(_SC_CLK_TCK));
    }

    // Messages per second smtp-source sends to the sink with one session
    // over one connection (or `sessions` at once, each keeping its
    // connection); 0 when it fails. cpuPerMessage, when given, gets
    // smtp-source's own CPU time per message in microseconds. port: where to
    // send instead of the sink's own port (a proxy in front of it).
    double sourceRate(int messages, qint64 messageBytes, double* cpuPerMessage = nullptr,
                      int sessions = 1, quint16 port = 0) const {
        rusage before{};
        ::getrusage(RUSAGE_CHILDREN, &before);
        QProcess source;
        QElapsedTimer timer;
        timer.start();
        source.start(kSmtpSource,
                     {"-s", QString::number(sessions), "-d", "-m", QString::number(messages),
                      "-l", QString::number(messageBytes), "-f", "sender@example.org", "-t",
                      "reader@example.com",
                      QStringLiteral("127.0.0.1:%1").arg(port ? port : m_port)});
        source.waitForFinished(-1);
        const qint64 ms = timer.elapsed();
        if (source.exitCode() != 0 || ms <= 0) {
            std::fprintf(stderr, "smtp-source failed: %s\n",
                         source.readAllStandardError().constData());
            return 0;
        }
        if (cpuPerMessage) {
            rusage after{};
            ::getrusage(RUSAGE_CHILDREN, &after);
            auto micros = [](const rusage& r) {
                return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 +
                       double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
            };
            *cpuPerMessage = (micros(after) - micros(before)) / messages;
        }
        return messages * 1000.0 / double(ms);
    }

private:
    quint16 m_port;
    QProcess m_process;
    bool m_up = false;
};

} // namespace bench
