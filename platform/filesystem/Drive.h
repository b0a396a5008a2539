#pragma once

#include <QString>

#include <optional>

// The file system that holds a folder, as the scripting component gives it.
class Drive {
public:
    explicit Drive(QString folder) : m_folder(std::move(folder)) {}

    // The folder the drive was asked for.
    const QString& Path() const { return m_folder; }
    // Bytes available to this user there, measured now; nothing when the
    // file system cannot tell (the query fails, or it has no size at all,
    // as the kernel's own file systems have).
    std::optional<double> FreeSpace() const;

private:
    QString m_folder;
};
