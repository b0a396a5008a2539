#include "platform/mail/MailWindow.h"

#include "platform/mail/MailSession.h"

MailWindow::MailWindow(std::shared_ptr<MailSession> session, QWidget* parent)
    : QWidget(parent), m_session(session) {}

MailWindow::~MailWindow() = default;

MailWindow* MailWindow::showFolder(const std::shared_ptr<MailSession>& session, qint16 folder) {
    MailWindow* window = session->window<MailWindow>();
    if (!window) {
        window = new MailWindow(session);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setAttribute(Qt::WA_QuitOnClose, false);
        session->adoptWindow(window);
    }
    window->selectFolder(folder);
    window->show();
    window->raise();
    return window;
}

void MailWindow::selectFolder(qint16 folder) {
    Q_UNUSED(folder);
}
