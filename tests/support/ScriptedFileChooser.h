#pragma once

#include "mailbox/FileChooser.h"

#include <QList>

// Answers each request with the next queued answer (a path, or nothing for
// Cancel); with an empty queue it cancels. Keeps every request it was asked.
class ScriptedFileChooser : public FileChooser {
public:
    void setNextFileName(const QString& path) { m_answers.append(path); }
    void cancelNext() { m_answers.append(std::nullopt); }

    const QList<Request>& requests() const { return m_requests; }

    std::optional<QString> chooseFile(const Request& request) override {
        m_requests.append(request);
        return m_answers.isEmpty() ? std::nullopt : m_answers.takeFirst();
    }

private:
    QList<std::optional<QString>> m_answers;
    QList<Request> m_requests;
};
