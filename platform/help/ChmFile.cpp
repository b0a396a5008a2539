#include "platform/help/ChmFile.h"

#include <QFileInfo>

#include <chm_lib.h>

void ChmFile::Closer::operator()(chmFile* file) const {
    if (file)
        chm_close(file);
}

std::optional<ChmFile> ChmFile::open(const QString& path) {
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    chmFile* file = chm_open(QFile::encodeName(path).constData());
    if (!file)
        return std::nullopt;
    return ChmFile(path, std::shared_ptr<chmFile>(file, Closer()));
}

std::optional<QByteArray> ChmFile::read(const QString& innerPath) const {
    QString name = innerPath;
    if (!name.startsWith(QLatin1Char('/')))
        name.prepend(QLatin1Char('/'));
    chmUnitInfo unit{};
    if (chm_resolve_object(m_file.get(), name.toUtf8().constData(), &unit) != CHM_RESOLVE_SUCCESS)
        return std::nullopt;
    // Help pages are small; anything huge is not a page we show.
    if (unit.length > 64 * 1024 * 1024)
        return std::nullopt;
    QByteArray bytes(qsizetype(unit.length), Qt::Uninitialized);
    const LONGINT64 got =
        chm_retrieve_object(m_file.get(), &unit, reinterpret_cast<unsigned char*>(bytes.data()), 0,
                            LONGINT64(unit.length));
    if (got < 0)
        return std::nullopt;
    bytes.truncate(qsizetype(got));
    return bytes;
}
