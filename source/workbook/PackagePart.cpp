#include "source/workbook/PackagePart.h"

#include "source/workbook/XmlPartReader.h"
#include "source/workbook/ZipArchive.h"
#include "source/workbook/ZipEntryStream.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

namespace PackagePart {

bool read(const ZipArchive& archive, std::string_view name, XmlPartHandler& handler,
          const std::atomic<bool>* stop) {
    const ZipArchive::Entry* entry = archive.find(name);
    if (!entry)
        return false;
    ZipEntryStream stream(archive, *entry);
    XmlPartReader reader(stream, handler, QString::fromUtf8(entry->name), stop);
    reader.readAll();
    return true;
}

QString resolve(const QString& from, const QString& target) {
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    QStringList parts;
    if (!decoded.startsWith(QLatin1Char('/'))) {
        parts = from.split(QLatin1Char('/'));
        parts.removeLast(); // the file name of `from`
    }
    for (const QString& segment : decoded.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << segment;
    }
    return parts.join(QLatin1Char('/'));
}

} // namespace PackagePart
