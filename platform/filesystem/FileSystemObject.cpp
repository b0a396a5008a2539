#include "platform/filesystem/FileSystemObject.h"

#include <QDir>
#include <QFileInfo>

std::shared_ptr<Drive> FileSystemObject::GetDrive(const QString& path) const {
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return nullptr;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        return nullptr;
    return std::make_shared<Drive>(folder);
}
