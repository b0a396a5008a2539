#pragma once

#include "platform/dialogs/MessageBox.h"

#include <QList>

#include <QString>
#include <functional>

// Records every message box while it lives and answers questions from a
// queue of answers (No when the queue is empty). Boxes never appear.
class MessageBoxSpy {
public:
    struct Shown {
        QString text;
        MessageBox::Icon icon;
        bool hadParent;
        QString details;
    };

    MessageBoxSpy();
    ~MessageBoxSpy();
    MessageBoxSpy(const MessageBoxSpy&) = delete;
    MessageBoxSpy& operator=(const MessageBoxSpy&) = delete;

    void answerNext(bool yes) { m_answers.append(yes); }
    // Runs when a box is shown, before it is answered: tests use it to look at
    // the program's state while the box is up.
    void onShow(std::function<void(const Shown&)> hook) { m_hook = std::move(hook); }

    const QList<Shown>& shown() const { return m_shown; }
    QStringList texts() const;
    void clear() { m_shown.clear(); }

private:
    MessageBox::Handler m_previous;
    QList<bool> m_answers;
    QList<Shown> m_shown;
    std::function<void(const Shown&)> m_hook;
};
