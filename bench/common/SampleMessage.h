#pragma once

// The letter the delivery benchmarks send: HTML paragraphs up to the given
// size, with a few letters outside ASCII unless asked for plain ASCII.

#include "platform/mail/delivery/MailTransport.h"

namespace bench {

inline OutgoingMessage sampleMessage(int htmlBytes, bool ascii = false) {
    OutgoingMessage m;
    m.entryId = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    m.fromAddress = QStringLiteral("sender@example.org");
    m.fromName = QStringLiteral("Bench Sender");
    m.to = QStringLiteral("reader@example.com");
    m.subject = QStringLiteral("Benchmark letter");
    const QString paragraph =
        ascii ? QStringLiteral("<p>Paragraph %1 of a merged letter, kind regards.</p>\n")
              : QStringLiteral("<p>Paragraph %1 of a merged letter, Grüße und &euro; 5.</p>\n");
    QString html = QStringLiteral("<html><body>");
    int n = 0;
    while (html.size() < htmlBytes)
        html += paragraph.arg(++n);
    m.htmlBody = html + QStringLiteral("</body></html>");
    m.date = QDateTime::currentDateTime();
    return m;
}

} // namespace bench
