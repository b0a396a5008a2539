#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A MIME message read back with GMime's own parser, for checking what the
// builder and the transport produce.
struct ParsedMessage {
    bool ok = false;
    QStringList headerNames; // top-level headers, in order
    QString subject;
    QString fromName;
    QString fromAddress;
    QStringList toAddresses;
    QStringList toNames;
    QString messageId;
    QString date;
    QString contentType;   // "multipart/alternative"
    QStringList partTypes; // "text/plain; charset=utf-8", ...
    QString plainText;
    QString htmlText;

    static ParsedMessage parse(const QByteArray& bytes);
};
