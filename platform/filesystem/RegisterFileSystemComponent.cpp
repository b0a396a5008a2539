#include "platform/filesystem/RegisterFileSystemComponent.h"

#include "platform/component/CreateObject.h"
#include "platform/filesystem/LocalFileSystem.h"

void RegisterFileSystemComponent() {
    RegisterComponent(QStringLiteral("Scripting.FileSystemObject"),
                      [] { return std::make_shared<LocalFileSystem>(); });
}
