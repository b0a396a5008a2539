#include "platform/filesystem/RegisterFileSystemComponent.h"

#include "platform/component/CreateObject.h"
#include "platform/filesystem/FileSystemObject.h"

void RegisterFileSystemComponent() {
    RegisterComponent(QStringLiteral("Scripting.FileSystemObject"),
                      [] { return std::make_shared<FileSystemObject>(); });
}
