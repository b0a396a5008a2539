// CPU time of building one MIME message (multipart/alternative with the
// plain-text part made from the HTML), as the delivery thread does for every
// mail, for an ASCII and a non-ASCII HTML body of the given size.
//
//   bench_MimeBuild [messages] [html-bytes]

#include "bench/common/SampleMessage.h"
#include "platform/mail/delivery/MimeMessageBuilder.h"

#include <QCoreApplication>

#include <cstdio>
#include <ctime>

namespace {

// CPU time this thread has used, in microseconds: on a shared machine it
// swings less than the time on the clock.
double threadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int htmlBytes = argc > 2 ? std::atoi(argv[2]) : 8192;
    for (const bool ascii : {true, false}) {
        const bench::SampleMail message = bench::sampleMessage(htmlBytes, ascii);
        qint64 bytes =
            MimeMessageBuilder::build(message.letter, message.from, {}, message.date).size();
        double start = threadCpuMicros();
        for (int i = 0; i < messages; ++i)
            bytes +=
                MimeMessageBuilder::build(message.letter, message.from, {}, message.date).size() &
                1;
        const double each = (threadCpuMicros() - start) / messages;
        start = threadCpuMicros();
        for (int i = 0; i < messages; ++i)
            bytes += MimeMessageBuilder::plainTextFromHtml(message.letter.htmlBody).size() & 1;
        const double plainEach = (threadCpuMicros() - start) / messages;
        std::printf("%s HTML of %lld chars: build %.1f us per message, of it plain text %.1f us "
                    "(%lld)\n",
                    ascii ? "ASCII" : "non-ASCII", qint64(message.letter.htmlBody.size()), each,
                    plainEach, bytes & 1);
    }
    return 0;
}
