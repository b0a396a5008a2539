#pragma once

#include "platform/dialogs/FileDialog.h"

#include <QList>

// Answers open-file dialogs while it lives: each dialog takes the next queued
// answer (a path, or nothing for Cancel); with an empty queue it cancels.
class FileDialogSpy {
public:
    FileDialogSpy();
    ~FileDialogSpy();
    FileDialogSpy(const FileDialogSpy&) = delete;
    FileDialogSpy& operator=(const FileDialogSpy&) = delete;

    void setNextFileName(const QString& path) { m_answers.append(path); }
    void cancelNext() { m_answers.append(std::nullopt); }

    const QList<FileDialog::Request>& requests() const { return m_requests; }

private:
    FileDialog::Handler m_previous;
    QList<std::optional<QString>> m_answers;
    QList<FileDialog::Request> m_requests;
};
