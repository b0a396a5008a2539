#include "platform/filesystem/OrdinaryFile.h"

#include <QDir>

namespace {

bool isOrdinary(const QFileInfo& info) {
    return !info.fileName().startsWith(QLatin1Char('.')) && info.exists() && info.isFile();
}

} // namespace

std::optional<QFileInfo> FindOrdinaryFile(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    const QFileInfo info(name);
    const QString fileName = info.fileName();
    if (fileName.contains(QLatin1Char('*')) || fileName.contains(QLatin1Char('?'))) {
        const QDir folder = info.dir();
        const QFileInfoList matches =
            folder.entryInfoList({fileName}, QDir::Files | QDir::System, QDir::Name);
        for (const QFileInfo& match : matches) {
            if (isOrdinary(match))
                return match;
        }
        return std::nullopt;
    }
    if (!isOrdinary(info))
        return std::nullopt;
    return info;
}
