#include "platform/mail/automation/OutlookNameSpace.h"

#include "platform/mail/automation/MailSession.h"
#include "platform/mail/automation/OutlookErrors.h"
#include "platform/mail/automation/OutlookFolder.h"
#include "platform/mail/automation/OutlookMailItem.h"

OutlookNameSpace::OutlookNameSpace(std::shared_ptr<MailSession> session)
    : m_session(std::move(session)) {}

std::shared_ptr<outlook::MAPIFolder> OutlookNameSpace::GetDefaultFolder(qint16 folder) {
    if (!asOutlookCall([&] { return m_session->store().items().hasFolder(folder); }))
        throw outlook::Error("The mailbox has no such default folder.");
    return std::make_shared<OutlookFolder>(m_session, folder);
}

std::shared_ptr<outlook::MailItem> OutlookNameSpace::GetItemFromID(const QString& entryId) {
    auto item = asOutlookCall([&] { return m_session->store().items().find(entryId); });
    if (!item)
        throw outlook::Error("The item could not be found.");
    return std::make_shared<OutlookMailItem>(m_session, std::move(*item));
}
