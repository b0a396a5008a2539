// Delivery rate against Postfix's smtp-sink on 127.0.0.1, next to Postfix's
// own smtp-source sending messages of the same size over one reused
// connection (-s 1 -d) to the same sink, in the same run. Three senders:
// the delivery worker emptying an Outbox as the program does (read the item,
// build the message, send it, record the outcome), SmtpTransport::deliver
// alone (build and send), and the transport sending a prebuilt message.
//
//   bench_SmtpTransport [messages] [html-bytes] [rounds] [ascii]
//
// The letter has a few letters outside ASCII (quoted-printable parts) unless
// "ascii" is given (7-bit parts, cheaper to build).
// Prints messages per second for each sender and its ratio to smtp-source,
// per round and the median over the rounds.

#include "bench/common/OutboxDelivery.h"
#include "bench/common/PostfixTools.h"
#include "bench/common/SampleMessage.h"
#include "platform/mail/delivery/MimeMessageBuilder.h"
#include "platform/mail/delivery/SmtpTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// CPU time this thread has used, in microseconds.
double threadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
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

    if (!bench::havePostfixTools())
        return 2;
    bench::SmtpSink sink;
    if (!sink.isUp()) {
        std::fprintf(stderr, "smtp-sink did not start\n");
        return 1;
    }
    const quint16 port = sink.port();

    const bool ascii = args.size() > 4 && args[4] == QLatin1String("ascii");
    const bench::SampleMail message = bench::sampleMessage(htmlBytes, ascii);
    const QByteArray mime =
        MimeMessageBuilder::build(message.letter, message.from, {}, message.date);
    std::printf("%d messages of %lld bytes per round, %d rounds, smtp-sink on 127.0.0.1:%u\n",
                messages, qlonglong(mime.size()), rounds, port);

    const SmtpAccount account = bench::sinkAccount(port);

    // Each round runs the three senders back to back, so a round's ratios
    // compare runs under the same load; the median round is reported.
    std::vector<double> sourceRates, workerRatios, deliverRatios, prebuiltRatios, deliverCpu,
        prebuiltCpu, workerDeliveryCpu, workerSendingCpu, sourceCpu, sinkForSource, sinkForWorker,
        sinkForPrebuilt;
    auto sinkCpuSince = [&](double before) {
        return (sink.cpuMicros() - before) / messages;
    };
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        double sourceCpuEach = 0;
        double sinkBefore = sink.cpuMicros();
        const double sourceRate = sink.sourceRate(messages, mime.size(), &sourceCpuEach);
        if (sourceRate <= 0)
            return 1;
        sourceCpu.push_back(sourceCpuEach);
        sinkForSource.push_back(sinkCpuSince(sinkBefore));

        // The delivery worker emptying an Outbox filled beforehand.
        double workerRate = 0;
        {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("mailbox.pst"));
            bench::fillOutbox(path, message.letter, messages);
            bench::DeliveryCpu cpu;
            sinkBefore = sink.cpuMicros();
            workerRate = bench::deliverOutbox(path, account, &cpu);
            if (workerRate <= 0)
                return 1;
            sinkForWorker.push_back(sinkCpuSince(sinkBefore));
            workerDeliveryCpu.push_back(cpu.deliveryThread);
            workerSendingCpu.push_back(cpu.sendingThread);
        }

        // The transport as the delivery thread uses it: build and send each message.
        double deliverRate = 0;
        {
            SmtpTransport transport(account, nullptr);
            const double cpu = threadCpuMicros();
            timer.start();
            for (int i = 0; i < messages; ++i) {
                const DeliveryResult r = transport.deliver(
                    message.envelope(),
                    MimeMessageBuilder::build(message.letter, message.from, {}, message.date));
                if (r.outcome != DeliveryResult::Outcome::Delivered) {
                    std::fprintf(stderr, "delivery failed: %s\n", qPrintable(r.serverReply));
                    return 1;
                }
            }
            deliverRate = rate(messages, timer.elapsed());
            deliverCpu.push_back((threadCpuMicros() - cpu) / messages);
            if (transport.connectionsOpened() != 1)
                std::fprintf(stderr, "warning: %ld connections\n", transport.connectionsOpened());
        }
        // The same with the message built once: the SMTP side alone.
        double prebuiltRate = 0;
        {
            SmtpTransport transport(account, nullptr);
            const double cpu = threadCpuMicros();
            sinkBefore = sink.cpuMicros();
            timer.start();
            for (int i = 0; i < messages; ++i)
                if (transport.deliver(message.envelope(), mime).outcome !=
                    DeliveryResult::Outcome::Delivered)
                    return 1;
            prebuiltRate = rate(messages, timer.elapsed());
            sinkForPrebuilt.push_back(sinkCpuSince(sinkBefore));
            prebuiltCpu.push_back((threadCpuMicros() - cpu) / messages);
        }
        sourceRates.push_back(sourceRate);
        workerRatios.push_back(workerRate / sourceRate);
        deliverRatios.push_back(deliverRate / sourceRate);
        prebuiltRatios.push_back(prebuiltRate / sourceRate);
        std::printf("round %d: smtp-source %5.0f/s  worker %5.0f/s (%.2f)  deliver %5.0f/s (%.2f)"
                    "  prebuilt %5.0f/s (%.2f)\n",
                    round + 1, sourceRate, workerRate, workerRate / sourceRate, deliverRate,
                    deliverRate / sourceRate, prebuiltRate, prebuiltRate / sourceRate);
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::printf("  worker CPU per message: delivery %.0f us, sending %.0f us, sink %.0f us"
                        "; smtp-source %.0f us, sink %.0f us\n",
                        workerDeliveryCpu.back(), workerSendingCpu.back(), sinkForWorker.back(),
                        sourceCpu.back(), sinkForSource.back());
    }

    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("\nmedian of %d rounds\n", rounds);
    std::printf("  smtp-source -s 1 -d               %6.0f messages/s (baseline)\n",
                median(sourceRates));
    std::printf("  delivery worker, Outbox to sink  ratio %.2f\n", median(workerRatios));
    std::printf("  SmtpTransport::deliver            ratio %.2f\n", median(deliverRatios));
    std::printf("  SmtpTransport, message prebuilt   ratio %.2f\n", median(prebuiltRatios));
    std::printf("  CPU of the sending thread per message: deliver %.0f us, prebuilt %.0f us\n",
                median(deliverCpu), median(prebuiltCpu));
    std::printf("  CPU of the delivery worker per message: %.0f us reading, building and filing,"
                " %.0f us sending\n",
                median(workerDeliveryCpu), median(workerSendingCpu));
    std::printf("  CPU of smtp-source per message: %.0f us\n", median(sourceCpu));
    std::printf("  CPU of smtp-sink per message: %.0f us for smtp-source, %.0f us for the worker,"
                " %.0f us for the prebuilt message\n",
                median(sinkForSource), median(sinkForWorker), median(sinkForPrebuilt));
    return 0;
}
