#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Bounces written by hand after RFC 3464 and after what Postfix and Exim
// send, each about one recipient and the mail with a given Message-ID
// (without <>). CRLF line ends, as on the wire.
namespace BounceFixtures {

// Reports are dated now: a bounce is matched to mail sent before it.
inline QByteArray crlf(QString text) {
    text.replace(QLatin1String("@NOW@"), QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date));
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text.toUtf8();
}

// The standard shape: a human part, the delivery-status part, and the
// original mail's headers as text/rfc822-headers.
inline QByteArray rfc3464(const QString& recipient, const QString& messageId,
                          const QString& action = QStringLiteral("failed"),
                          const QString& status = QStringLiteral("5.1.1")) {
    return crlf(QStringLiteral("From: Mail Delivery Subsystem <MAILER-DAEMON@mx.example.net>\n"
                               "To: sender@example.org\n"
                               "Subject: Delivery Status Notification (Failure)\n"
                               "Date: @NOW@\n"
                               "Message-ID: <dsn-1@mx.example.net>\n"
                               "MIME-Version: 1.0\n"
                               "Content-Type: multipart/report; report-type=delivery-status;\n"
                               "\tboundary=\"RPT1\"\n"
                               "\n"
                               "--RPT1\n"
                               "Content-Type: text/plain; charset=us-ascii\n"
                               "\n"
                               "Your message could not be delivered.\n"
                               "\n"
                               "--RPT1\n"
                               "Content-Type: message/delivery-status\n"
                               "\n"
                               "Reporting-MTA: dns; mx.example.net\n"
                               "Arrival-Date: Thu, 17 Dec 2026 09:09:58 +0000\n"
                               "\n"
                               "Original-Recipient: rfc822;%1\n"
                               "Final-Recipient: rfc822; %1\n"
                               "Action: %3\n"
                               "Status: %4\n"
                               "Diagnostic-Code: smtp; 550 5.1.1 <%1>... Mailbox unknown\n"
                               "\n"
                               "--RPT1\n"
                               "Content-Type: text/rfc822-headers\n"
                               "\n"
                               "From: sender@example.org\n"
                               "To: %1\n"
                               "Subject: Your letter\n"
                               "Message-ID: <%2>\n"
                               "\n"
                               "--RPT1--\n")
                    .arg(recipient, messageId, action, status));
}

// Postfix: its text part, its X-Postfix fields, a folded diagnostic and the
// whole original mail as message/rfc822.
inline QByteArray postfix(const QString& recipient, const QString& messageId) {
    return crlf(
        QStringLiteral("Return-Path: <>\n"
                       "From: MAILER-DAEMON@mail.example.org (Mail Delivery System)\n"
                       "Subject: Undelivered Mail Returned to Sender\n"
                       "To: sender@example.org\n"
                       "Auto-Submitted: auto-replied\n"
                       "Date: @NOW@ (UTC)\n"
                       "MIME-Version: 1.0\n"
                       "Content-Type: multipart/report; report-type=delivery-status;\n"
                       "\tboundary=\"4F1C2A1B2C.1702800721/mail.example.org\"\n"
                       "Message-Id: <20261217091201.5D6E71B2D@mail.example.org>\n"
                       "\n"
                       "This is a MIME-encapsulated message.\n"
                       "\n"
                       "--4F1C2A1B2C.1702800721/mail.example.org\n"
                       "Content-Description: Notification\n"
                       "Content-Type: text/plain; charset=us-ascii\n"
                       "\n"
                       "This is the mail system at host mail.example.org.\n"
                       "\n"
                       "I'm sorry to have to inform you that your message could not\n"
                       "be delivered to one or more recipients.\n"
                       "\n"
                       "<%1>: host mx.example.com[192.0.2.7] said: 552 5.2.2 Mailbox full\n"
                       "    (in reply to RCPT TO command)\n"
                       "\n"
                       "--4F1C2A1B2C.1702800721/mail.example.org\n"
                       "Content-Description: Delivery report\n"
                       "Content-Type: message/delivery-status\n"
                       "\n"
                       "Reporting-MTA: dns; mail.example.org\n"
                       "X-Postfix-Queue-ID: 4F1C2A1B2C\n"
                       "X-Postfix-Sender: rfc822; sender@example.org\n"
                       "Arrival-Date: Thu, 17 Dec 2026 09:11:58 +0000 (UTC)\n"
                       "\n"
                       "Final-Recipient: rfc822; %1\n"
                       "Original-Recipient: rfc822;%1\n"
                       "Action: failed\n"
                       "Status: 5.2.2\n"
                       "Remote-MTA: dns; mx.example.com\n"
                       "Diagnostic-Code: smtp; 552 5.2.2 <%1>: Recipient address rejected:\n"
                       "    Mailbox full, over quota\n"
                       "\n"
                       "--4F1C2A1B2C.1702800721/mail.example.org\n"
                       "Content-Description: Undelivered Message\n"
                       "Content-Type: message/rfc822\n"
                       "\n"
                       "Return-Path: <sender@example.org>\n"
                       "From: sender@example.org\n"
                       "To: %1\n"
                       "Subject: Your letter\n"
                       "Message-ID: <%2>\n"
                       "MIME-Version: 1.0\n"
                       "Content-Type: text/plain\n"
                       "\n"
                       "Dear reader,\n"
                       "\n"
                       "--4F1C2A1B2C.1702800721/mail.example.org--\n")
            .arg(recipient, messageId));
}

// Exim: one plain-text mail, the failed address in X-Failed-Recipients and
// indented in the text with the server's answer, then a copy of the mail.
inline QByteArray exim(const QString& recipient, const QString& messageId) {
    return crlf(
        QStringLiteral("Return-path: <>\n"
                       "From: Mail Delivery System <Mailer-Daemon@smtp.example.com>\n"
                       "To: sender@example.org\n"
                       "Subject: Mail delivery failed: returning message to sender\n"
                       "Message-Id: <E1rEx4M-0003Ab-Cd@smtp.example.com>\n"
                       "Date: @NOW@\n"
                       "X-Failed-Recipients: %1\n"
                       "Auto-Submitted: auto-replied\n"
                       "\n"
                       "This message was created automatically by mail delivery software.\n"
                       "\n"
                       "A message that you sent could not be delivered to one or more of its\n"
                       "recipients. This is a permanent error. The following address(es) failed:\n"
                       "\n"
                       "  %1\n"
                       "    host mx.example.com [192.0.2.9]\n"
                       "    SMTP error from remote mail server after RCPT TO:<%1>:\n"
                       "    550 5.1.1 User unknown\n"
                       "\n"
                       "------ This is a copy of the message, including all the headers. ------\n"
                       "\n"
                       "Return-path: <sender@example.org>\n"
                       "From: sender@example.org\n"
                       "To: %1\n"
                       "Subject: Your letter\n"
                       "Message-ID: <%2>\n"
                       "\n"
                       "Dear reader,\n")
            .arg(recipient, messageId));
}

// An ordinary mail from a person.
inline QByteArray ordinary(const QString& subject) {
    return crlf(QStringLiteral("From: friend@example.com\n"
                               "To: sender@example.org\n"
                               "Subject: %1\n"
                               "Date: Thu, 17 Dec 2026 08:00:00 +0000\n"
                               "Message-ID: <%1@example.com>\n"
                               "\n"
                               "Hello there.\n")
                    .arg(subject));
}

} // namespace BounceFixtures
