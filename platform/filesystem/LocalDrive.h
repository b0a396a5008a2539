#pragma once

#include "platform/filesystem/Drive.h"

// A drive of this machine: the file system that holds a local folder.
class LocalDrive : public Drive {
public:
    explicit LocalDrive(QString folder) : m_folder(std::move(folder)) {}

    QString Path() const override { return m_folder; }
    // Nothing when the query fails, or the file system has no size at all,
    // as the kernel's own file systems have.
    std::optional<double> FreeSpace() const override;

private:
    QString m_folder;
};
