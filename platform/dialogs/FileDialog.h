#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The one way the program asks for a file to open or to write. It shows Qt's own
// (non-native) dialog so it behaves the same on every desktop.
class FileDialog {
public:
    struct Request {
        QPointer<QWidget> parent;
        QString title;    // empty: the dialog's default title
        QString filter;   // Qt filter text, e.g. "All files (*)"
        QString fileName; // the name the dialog starts with, may be empty
        bool mustExist = true;
        bool save = false;   // asks for a file to write (set by getSaveFileName)
        bool folder = false; // asks for an existing folder (set by getExistingFolder)
    };

    // Replaces how the dialog is shown; tests answer it here. The handler
    // gives the chosen path, or nothing for Cancel. An empty handler restores
    // the real dialog. Gives back the handler it replaced.
    using Handler = std::function<std::optional<QString>(const Request&)>;
    static Handler setHandler(Handler handler);

    // The full path chosen, or nothing when the user cancelled.
    static std::optional<QString> getOpenFileName(const Request& request);
    // The full path of a file to write, or nothing when the user cancelled.
    // The dialog asks before an existing file is replaced.
    static std::optional<QString> getSaveFileName(Request request);
    // The full path of an existing folder, or nothing when the user
    // cancelled; fileName is the folder the dialog starts in.
    static std::optional<QString> getExistingFolder(Request request);
};
