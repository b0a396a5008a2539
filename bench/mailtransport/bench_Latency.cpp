// Delivery through a round trip of a real server's distance: a proxy on
// 127.0.0.1 (latency_proxy.py) forwards every chunk 10 ms after it arrived,
// in each direction, between the sender and Postfix's smtp-sink, so each
// reply costs 20 ms. In the same run, for 1, 3 and 8 connections: the
// delivery worker emptying an Outbox with that many connections, and
// Postfix's smtp-source with as many sessions (-s N -d), through the same
// proxy. Rounds alternate the two senders; the mean and spread of the
// ratios over the rounds are reported.
//
//   bench_Latency [mails-per-connection] [rounds] [delay-ms]

#include "bench/common/OutboxDelivery.h"
#include "bench/common/PostfixTools.h"
#include "bench/common/SampleMessage.h"
#include "platform/mail/delivery/MimeMessageBuilder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

struct Figures {
    std::vector<double> ratios;      // worker / smtp-source
    std::vector<double> workerRates; // mails per second
    std::vector<double> sourceRates;
};

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

double spread(const std::vector<double>& v) {
    const double m = mean(v);
    double sum = 0;
    for (double x : v)
        sum += (x - m) * (x - m);
    return v.size() > 1 ? std::sqrt(sum / double(v.size() - 1)) : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int perConnection = args.size() > 1 ? args[1].toInt() : 40;
    const int rounds = std::max(1, args.size() > 2 ? args[2].toInt() : 3);
    const QString delay = args.size() > 3 ? args[3] : QStringLiteral("10");

    if (!bench::havePostfixTools())
        return 2;
    bench::SmtpSink sink;
    if (!sink.isUp()) {
        std::fprintf(stderr, "smtp-sink did not start\n");
        return 1;
    }
    const quint16 proxyPort = loopback::freePort();
    QProcess proxy;
    proxy.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(LETTERLOOM_LATENCY_PROXY), QString::number(proxyPort),
                 QString::number(sink.port()), delay});
    if (!proxy.waitForReadyRead(10000) || !proxy.readLine().startsWith("READY")) {
        std::fprintf(stderr, "the proxy did not start\n");
        return 1;
    }

    const bench::SampleMail message = bench::sampleMessage(8192, false);
    const qint64 bytes =
        MimeMessageBuilder::build(message.letter, message.from, {}, message.date).size();
    std::printf("8 KB mails through a proxy adding %s ms each way, %d mails per connection, "
                "%d rounds\n",
                qPrintable(delay), perConnection, rounds);

    const std::vector<int> connections = {1, 3, 8};
    std::map<int, Figures> figures;
    for (int round = 0; round < rounds; ++round) {
        for (int n : connections) {
            const int mails = perConnection * n;
            auto worker = [&] {
                QTemporaryDir dir;
                const QString path = dir.filePath(QStringLiteral("mailbox.pst"));
                bench::fillOutbox(path, message.letter, mails);
                SmtpAccount account = bench::sinkAccount(proxyPort);
                account.connections = n;
                return bench::deliverOutbox(path, account, nullptr);
            };
            auto source = [&] {
                return sink.sourceRate(mails, bytes, nullptr, n, proxyPort);
            };
            // Alternate which sender goes first, so a drift of the machine
            // does not always favour the same one.
            double workerRate = 0;
            double sourceRate = 0;
            if (round % 2 == 0) {
                workerRate = worker();
                sourceRate = source();
            } else {
                sourceRate = source();
                workerRate = worker();
            }
            if (workerRate <= 0 || sourceRate <= 0)
                return 1;
            Figures& f = figures[n];
            f.workerRates.push_back(workerRate);
            f.sourceRates.push_back(sourceRate);
            f.ratios.push_back(workerRate / sourceRate);
            std::printf("round %d, %d connection(s): worker %6.1f/s  smtp-source -s %d %6.1f/s"
                        "  ratio %.2f\n",
                        round + 1, n, workerRate, n, sourceRate, workerRate / sourceRate);
            std::fflush(stdout);
        }
    }

    const double one = mean(figures[1].workerRates);
    std::printf("\nmean (spread) over %d rounds\n", rounds);
    for (int n : connections) {
        const Figures& f = figures[n];
        std::printf("  %d connection(s): worker %6.1f/s (%.1f), %.2f times one connection;"
                    " against smtp-source -s %d: ratio %.2f (%.2f)\n",
                    n, mean(f.workerRates), spread(f.workerRates),
                    one > 0 ? mean(f.workerRates) / one : 0.0, n, mean(f.ratios), spread(f.ratios));
    }
    proxy.terminate();
    proxy.waitForFinished(3000);
    return 0;
}
