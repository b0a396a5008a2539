#include "platform/mail/OutlookFolder.h"

#include "platform/mail/MailDisplay.h"
#include "platform/mail/MailWindow.h"
#include "platform/mail/OutlookItems.h"

OutlookFolder::OutlookFolder(std::shared_ptr<MailSession> session, qint16 number)
    : m_session(std::move(session)), m_number(number) {}

std::shared_ptr<outlook::ItemCollection> OutlookFolder::Items() {
    return std::make_shared<OutlookItems>(m_session, m_number);
}

void OutlookFolder::Display() {
    if (const MailDisplay::FolderHook hook = MailDisplay::folderHook()) {
        hook(m_number);
        return;
    }
    MailWindow::showFolder(m_session, m_number);
}
