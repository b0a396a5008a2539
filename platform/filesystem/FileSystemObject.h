#pragma once

#include "platform/component/Component.h"
#include "platform/filesystem/Drive.h"

#include <QString>

#include <functional>
#include <memory>

// The "Scripting.FileSystemObject" component: gives the drive of a path.
class FileSystemObject : public Component {
public:
    // The drive that holds the folder of an absolute path; null when the
    // path is not absolute (it names no drive) or its folder does not exist.
    virtual std::shared_ptr<Drive> GetDrive(const QString& path) const = 0;
};

// Makes a new file-system component on every call, handed in by the program
// start; null (or an empty maker) means the component is missing.
using FileSystemObjectMaker = std::function<std::shared_ptr<FileSystemObject>()>;
