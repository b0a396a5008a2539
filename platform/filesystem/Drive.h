#pragma once

#include <QString>

#include <optional>

// The file system that holds a folder, as the scripting component gives it.
class Drive {
public:
    virtual ~Drive() = default;
    // The folder the drive was asked for.
    virtual QString Path() const = 0;
    // Bytes available to this user there, measured now; nothing when the
    // file system cannot tell.
    virtual std::optional<double> FreeSpace() const = 0;
};
