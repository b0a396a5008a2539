#include "source/OrdinaryFileExists.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

bool isOrdinary(const QString& path, const QString& ownName) {
    if (ownName.isEmpty() || ownName.startsWith(QLatin1Char('.')))
        return false;
    const QByteArray native = path.toLocal8Bit();
    if (native.contains('\0'))
        return false;
    struct stat st {};
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool OrdinaryFileExists(const QString& name) {
    if (name.isEmpty())
        return false;
    const QFileInfo info(name);
    const QString ownName = info.fileName();
    if (!ownName.contains(QLatin1Char('*')) && !ownName.contains(QLatin1Char('?')))
        return !name.endsWith(QLatin1Char('/')) && isOrdinary(name, ownName);

    const QDir folder = info.dir();
    const QStringList matches =
        folder.entryList({ownName}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& match : matches) {
        if (isOrdinary(folder.filePath(match), match))
            return true;
    }
    return false;
}
