#pragma once

// The letter the delivery benchmarks send: HTML paragraphs up to the given
// size, with a few letters outside ASCII unless asked for plain ASCII.

#include "address/RecipientRule.h"
#include "letter/Letter.h"
#include "platform/mail/delivery/MailTransport.h"

#include <QDateTime>

namespace bench {

// A letter, who it is from and when.
struct SampleMail {
    Letter letter;
    Mailbox from;
    QDateTime date;

    Envelope envelope() const { return Envelope::of(letter, from); }
};

inline SampleMail sampleMessage(int htmlBytes, bool ascii = false) {
    SampleMail mail;
    mail.from = RecipientRule::mailbox(QStringLiteral("Bench Sender"),
                                       QStringLiteral("sender@example.org"));
    Letter& m = mail.letter;
    m.messageId = QStringLiteral("0123456789abcdef0123456789abcdef@example.org");
    m.to = RecipientRule::read(QStringLiteral("reader@example.com"));
    m.subject = QStringLiteral("Benchmark letter");
    const QString paragraph =
        ascii ? QStringLiteral("<p>Paragraph %1 of a merged letter, kind regards.</p>\n")
              : QStringLiteral("<p>Paragraph %1 of a merged letter, Grüße und &euro; 5.</p>\n");
    QString html = QStringLiteral("<html><body>");
    int n = 0;
    while (html.size() < htmlBytes)
        html += paragraph.arg(++n);
    m.htmlBody = html + QStringLiteral("</body></html>");
    mail.date = QDateTime::currentDateTime();
    return mail;
}

} // namespace bench
