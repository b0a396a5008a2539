#include "platform/mail/automation/OutlookFolder.h"

#include "platform/mail/automation/MailDisplay.h"
#include "platform/mail/automation/OutlookItems.h"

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
    const MailDisplay::FolderOpener& open = MailDisplay::folderOpener();
    if (!open)
        throw outlook::Error("No window can show the folder.");
    open(m_session, m_number);
}
