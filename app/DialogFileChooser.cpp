#include "app/DialogFileChooser.h"

#include "platform/dialogs/FileDialog.h"

std::optional<QString> DialogFileChooser::chooseFile(const Request& request) {
    FileDialog::Request dialog;
    dialog.parent = m_parent;
    dialog.title = request.title;
    dialog.filter = request.filter;
    dialog.mustExist = request.mustExist;
    return FileDialog::getOpenFileName(dialog);
}
