#include "FileDialogSpy.h"

FileDialogSpy::FileDialogSpy() {
    m_previous = FileDialog::setHandler([this](const FileDialog::Request& request) {
        m_requests.append(request);
        return m_answers.isEmpty() ? std::optional<QString>() : m_answers.takeFirst();
    });
}

FileDialogSpy::~FileDialogSpy() {
    FileDialog::setHandler(std::move(m_previous));
}
