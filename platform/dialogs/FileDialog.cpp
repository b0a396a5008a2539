#include "platform/dialogs/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

FileDialog::Handler& handler() {
    static FileDialog::Handler instance;
    return instance;
}

std::optional<QString> showQt(const FileDialog::Request& request) {
    QFileDialog dialog(request.parent, request.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.mustExist && !request.save ? QFileDialog::ExistingFile
                                                          : QFileDialog::AnyFile);
    if (request.folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (!request.fileName.isEmpty())
            dialog.setDirectory(request.fileName);
    } else if (!request.fileName.isEmpty()) {
        const QFileInfo info(request.fileName);
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (!request.filter.isEmpty())
        dialog.setNameFilter(request.filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

FileDialog::Handler FileDialog::setHandler(Handler newHandler) {
    Handler previous = std::move(handler());
    handler() = std::move(newHandler);
    return previous;
}

std::optional<QString> FileDialog::getOpenFileName(const Request& request) {
    if (handler())
        return handler()(request);
    return showQt(request);
}

std::optional<QString> FileDialog::getSaveFileName(Request request) {
    request.save = true;
    request.mustExist = false;
    if (handler())
        return handler()(request);
    return showQt(request);
}

std::optional<QString> FileDialog::getExistingFolder(Request request) {
    request.folder = true;
    request.save = false;
    request.mustExist = true;
    if (handler())
        return handler()(request);
    return showQt(request);
}
