#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// A MIME message as Python's standard email parser reads it, for checking
// what the builder makes against a parser of another origin.
struct MimePart {
    QString type;                               // "multipart/mixed", "application/pdf", ...
    QList<std::pair<QString, QString>> headers; // decoded
    QString fileName;
    QString contentId; // with its <>
    QString disposition;
    QList<MimePart> parts;
    QByteArray sha256; // hex, of the decoded content
    qint64 size = 0;
    QString text; // of a text part

    // The value of the first header with the name, in any letter case.
    QString header(const QString& name) const;
    // Every header name of this part and the parts inside it.
    QStringList allHeaderNames() const;
    // The structure as "multipart/mixed(multipart/alternative(text/plain,text/html),...)".
    QString shape() const;
};

struct MimeReader {
    bool ok = false;
    QString error;
    QStringList defects;
    MimePart root;

    static MimeReader read(const QByteArray& message);
};
