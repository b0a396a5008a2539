#include "MimeReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace {

MimePart fromJson(const QJsonObject& node) {
    MimePart part;
    part.type = node.value("type").toString();
    for (const QJsonValue& header : node.value("headers").toArray())
        part.headers.append({header[0].toString(), header[1].toString()});
    part.fileName = node.value("filename").toString();
    part.contentId = node.value("contentId").toString();
    part.disposition = node.value("disposition").toString();
    for (const QJsonValue& child : node.value("parts").toArray())
        part.parts.append(fromJson(child.toObject()));
    part.sha256 = node.value("sha256").toString().toLatin1();
    part.size = node.value("size").toInteger();
    part.text = node.value("text").toString();
    return part;
}

} // namespace

QString MimePart::header(const QString& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QString();
}

QStringList MimePart::allHeaderNames() const {
    QStringList names;
    for (const auto& header : headers)
        names << header.first;
    for (const MimePart& part : parts)
        names << part.allHeaderNames();
    return names;
}

QString MimePart::shape() const {
    if (parts.isEmpty())
        return type;
    QStringList inner;
    for (const MimePart& part : parts)
        inner << part.shape();
    return type + QLatin1Char('(') + inner.join(QLatin1Char(',')) + QLatin1Char(')');
}

MimeReader MimeReader::read(const QByteArray& message) {
    MimeReader result;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(LETTERLOOM_READ_MIME)});
    if (!python.waitForStarted()) {
        result.error = python.errorString();
        return result;
    }
    python.write(message);
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        result.error = QString::fromUtf8(python.readAllStandardError());
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(python.readAllStandardOutput(), &parseError);
    if (!document.isObject()) {
        result.error = parseError.errorString();
        return result;
    }
    for (const QJsonValue& defect : document.object().value("defects").toArray())
        result.defects << defect.toString();
    result.root = fromJson(document.object().value("root").toObject());
    result.ok = true;
    return result;
}
