#include "mailbox/FileMailboxMeasures.h"

#include "platform/filesystem/FileSystemObject.h"
#include "platform/filesystem/OrdinaryFile.h"

double FileMailboxMeasures::GetMailboxSize() const {
    const std::optional<QFileInfo> file = FindOrdinaryFile(m_path);
    if (!file)
        return -1;
    // The mailbox's write-ahead log holds changes not yet copied into the
    // file; on disk it is part of the mailbox.
    const QFileInfo log(file->filePath() + QStringLiteral("-wal"));
    const qint64 logSize = log.isFile() ? log.size() : 0;
    return static_cast<double>(file->size() + logSize);
}

double FileMailboxMeasures::GetMailboxFreeSpace() const {
    const std::shared_ptr<FileSystemObject> fileSystem =
        m_makeFileSystem ? m_makeFileSystem() : nullptr;
    if (!fileSystem)
        return -1;
    const std::shared_ptr<Drive> drive = fileSystem->GetDrive(m_path);
    if (!drive)
        return -1;
    return drive->FreeSpace().value_or(-1);
}
