#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// A delivered mail waiting to be filed in the Sent folder of the user's IMAP
// account, exactly as the SMTP server took it.
struct SentCopy {
    qint64 id = 0; // in the order the mails were delivered
    QString item;
    QString messageId; // without <>
    QByteArray content;
    QDateTime delivered;
};
