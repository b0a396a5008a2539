#include "platform/filesystem/LocalFileSystem.h"

#include "platform/filesystem/LocalDrive.h"

#include <QDir>
#include <QFileInfo>

std::shared_ptr<Drive> LocalFileSystem::GetDrive(const QString& path) const {
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return nullptr;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        return nullptr;
    return std::make_shared<LocalDrive>(folder);
}
