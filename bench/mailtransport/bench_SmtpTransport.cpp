// Delivery rate of SmtpTransport against Postfix's smtp-sink on 127.0.0.1,
// next to Postfix's own smtp-source sending messages of the same size over
// one reused connection (-s 1 -d) to the same sink, in the same run.
//
//   bench_SmtpTransport [messages] [html-bytes] [rounds]
//
// Prints messages per second for each sender and the ratio of the transport
// to smtp-source, per round and the median over the rounds.

#include "platform/mail/MimeMessageBuilder.h"
#include "platform/mail/SmtpTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kSink = QStringLiteral("/usr/sbin/smtp-sink");
const QString kSource = QStringLiteral("/usr/sbin/smtp-source");

quint16 freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool waitForPort(quint16 port) {
    for (int i = 0; i < 100; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (up)
            return true;
        ::usleep(50'000);
    }
    return false;
}

OutgoingMessage sample(int htmlBytes) {
    OutgoingMessage m;
    m.entryId = QStringLiteral("bench0001");
    m.fromAddress = QStringLiteral("sender@example.org");
    m.fromName = QStringLiteral("Bench Sender");
    m.to = QStringLiteral("reader@example.com");
    m.subject = QStringLiteral("Benchmark letter");
    QString html = QStringLiteral("<html><body>");
    int n = 0;
    while (html.size() < htmlBytes)
        html += QStringLiteral("<p>Paragraph %1 of a merged letter, Grüße und &euro; 5.</p>\n")
                    .arg(++n);
    m.htmlBody = html + QStringLiteral("</body></html>");
    m.date = QDateTime::currentDateTime();
    return m;
}

double rate(int messages, qint64 ms) {
    return ms > 0 ? messages * 1000.0 / double(ms) : 0.0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int messages = args.size() > 1 ? args[1].toInt() : 1000;
    const int htmlBytes = args.size() > 2 ? args[2].toInt() : 4096;
    const int rounds = std::max(1, args.size() > 3 ? args[3].toInt() : 7);

    if (!QFileInfo::exists(kSink) || !QFileInfo::exists(kSource)) {
        std::fprintf(stderr, "smtp-sink and smtp-source come with the postfix package: "
                             "DEBIAN_FRONTEND=noninteractive apt-get install -y postfix\n");
        return 2;
    }

    const quint16 port = freePort();
    QProcess sink;
    QStringList sinkArgs;
    if (::geteuid() == 0)
        sinkArgs << QStringLiteral("-u") << QStringLiteral("nobody");
    sinkArgs << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("64");
    sink.start(kSink, sinkArgs);
    if (!sink.waitForStarted(5000) || !waitForPort(port)) {
        std::fprintf(stderr, "smtp-sink did not start\n");
        return 1;
    }

    const OutgoingMessage message = sample(htmlBytes);
    const QByteArray mime = MimeMessageBuilder::build(message);
    std::printf("%d messages of %lld bytes per round, %d rounds, smtp-sink on 127.0.0.1:%u\n",
                messages, qlonglong(mime.size()), rounds, port);

    SmtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = port;
    account.security = SmtpAccount::Security::None;
    account.senderAddress = message.fromAddress;

    // Each round runs the three senders back to back, so a round's ratios
    // compare runs under the same load; the median round is reported.
    std::vector<double> sourceRates, deliverRatios, prebuiltRatios;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        QProcess source;
        timer.start();
        source.start(kSource, {"-s", "1", "-d", "-m", QString::number(messages), "-l",
                               QString::number(mime.size()), "-f", "sender@example.org", "-t",
                               "reader@example.com", QStringLiteral("127.0.0.1:%1").arg(port)});
        source.waitForFinished(-1);
        const double sourceRate = rate(messages, timer.elapsed());
        if (source.exitCode() != 0) {
            std::fprintf(stderr, "smtp-source failed: %s\n",
                         source.readAllStandardError().constData());
            return 1;
        }

        // The transport as the delivery thread uses it: build and send each message.
        double deliverRate = 0;
        {
            SmtpTransport transport(account, nullptr);
            timer.start();
            for (int i = 0; i < messages; ++i) {
                const DeliveryResult r = transport.deliver(message);
                if (r.outcome != DeliveryResult::Outcome::Delivered) {
                    std::fprintf(stderr, "delivery failed: %s\n", qPrintable(r.serverReply));
                    return 1;
                }
            }
            deliverRate = rate(messages, timer.elapsed());
            if (transport.connectionsOpened() != 1)
                std::fprintf(stderr, "warning: %ld connections\n", transport.connectionsOpened());
        }
        // The same with the message built once: the SMTP side alone.
        double prebuiltRate = 0;
        {
            SmtpTransport transport(account, nullptr);
            timer.start();
            for (int i = 0; i < messages; ++i)
                if (transport.deliverBytes(message, mime).outcome !=
                    DeliveryResult::Outcome::Delivered)
                    return 1;
            prebuiltRate = rate(messages, timer.elapsed());
        }
        sourceRates.push_back(sourceRate);
        deliverRatios.push_back(deliverRate / sourceRate);
        prebuiltRatios.push_back(prebuiltRate / sourceRate);
        std::printf(
            "round %d: smtp-source %5.0f/s  deliver %5.0f/s (%.2f)  prebuilt %5.0f/s (%.2f)\n",
            round + 1, sourceRate, deliverRate, deliverRate / sourceRate, prebuiltRate,
            prebuiltRate / sourceRate);
    }

    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("\nmedian of %d rounds\n", rounds);
    std::printf("  smtp-source -s 1 -d               %6.0f messages/s (baseline)\n",
                median(sourceRates));
    std::printf("  SmtpTransport::deliver            ratio %.2f\n", median(deliverRatios));
    std::printf("  SmtpTransport, message prebuilt   ratio %.2f\n", median(prebuiltRatios));

    sink.terminate();
    if (!sink.waitForFinished(3000))
        sink.kill();
    return 0;
}
