#include "platform/filesystem/LocalDrive.h"

#include <QFile>

#include <sys/statvfs.h>

std::optional<double> LocalDrive::FreeSpace() const {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(m_folder).constData(), &info) != 0 || info.f_blocks == 0)
        return std::nullopt;
    return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}
