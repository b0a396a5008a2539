#pragma once

#include "platform/mail/automation/MailSession.h"

#include <QWidget>

#include <memory>

// The session's one window of type W: the one it already holds, else the one
// make gives, which then closes itself away when closed, never ends the
// program (the wizard's window decides that) and is held by the session.
template <class W, class Make>
W* sessionWindow(const std::shared_ptr<MailSession>& session, Make&& make) {
    W* window = session->window<W>();
    if (!window) {
        window = make();
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setAttribute(Qt::WA_QuitOnClose, false);
        session->adoptWindow(window);
    }
    return window;
}
