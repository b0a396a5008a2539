#include "mailbox/FileMailboxMeasures.h"

#include "platform/component/CreateObject.h"
#include "platform/filesystem/FileSystemObject.h"
#include "platform/filesystem/OrdinaryFile.h"

double FileMailboxMeasures::GetMailboxSize() const {
    const std::optional<QFileInfo> file = FindOrdinaryFile(m_path);
    return file ? static_cast<double>(file->size()) : -1;
}

double FileMailboxMeasures::GetMailboxFreeSpace() const {
    const auto fileSystem =
        CreateObjectAs<FileSystemObject>(QStringLiteral("Scripting.FileSystemObject"));
    if (!fileSystem)
        return -1;
    const std::shared_ptr<Drive> drive = fileSystem->GetDrive(m_path);
    if (!drive)
        return -1;
    return drive->FreeSpace().value_or(-1);
}
