#pragma once

#include "platform/filesystem/FileSystemObject.h"

// The scripting component on this machine's own file systems.
class LocalFileSystem : public FileSystemObject {
public:
    std::shared_ptr<Drive> GetDrive(const QString& path) const override;
};
