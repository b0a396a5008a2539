#pragma once

#include <QString>

#include <optional>

// Asks the user to pick a file. The program's chooser is the system's open
// dialog; a test answers with a script of its own.
class FileChooser {
public:
    struct Request {
        QString title;
        QString filter;
        bool mustExist = false;
    };

    virtual ~FileChooser() = default;
    // The chosen file's path; nothing when the user cancelled.
    virtual std::optional<QString> chooseFile(const Request& request) = 0;
};
