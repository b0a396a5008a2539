#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What a delivery status notification says about a mail that went out:
// which recipients failed for good and why, and the Message-ID of the mail
// when the report carries its headers. Reads the standard report (a
// multipart/report of report-type delivery-status, as Postfix and most
// servers send it) and Exim's plain-text shape. Reports of a delay or a
// success are no bounce.
struct BounceReport {
    enum class Shape {
        None,           // not a bounce
        DeliveryStatus, // multipart/report; report-type=delivery-status
        PlainText,      // a mailer daemon's text with the failed addresses (Exim)
    };

    struct Failure {
        QString recipient;
        QString reason; // the server's diagnostic, or the status code
    };

    QString messageId; // of the mail that bounced, without <>; empty when not given
    QList<Failure> failures;
    QDateTime date; // of the report; invalid when it gives none

    // The shape told by the report's own header block.
    static Shape shapeOf(const QByteArray& header);
    // The standard report from its header, its second part (the
    // message/delivery-status) and the start of its third (the mail or its headers).
    static std::optional<BounceReport> fromDeliveryStatus(const QByteArray& header,
                                                          const QByteArray& status,
                                                          const QByteArray& original);
    // The plain-text report from its header and the start of its body.
    static std::optional<BounceReport> fromPlainText(const QByteArray& header,
                                                     const QByteArray& body);
};
