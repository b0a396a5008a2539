#include "platform/mail/automation/OutlookItems.h"

#include "platform/mail/automation/MailSession.h"
#include "platform/mail/automation/OutlookErrors.h"
#include "platform/mail/automation/OutlookMailItem.h"

OutlookItems::OutlookItems(std::shared_ptr<MailSession> session, qint16 folder)
    : m_session(std::move(session)), m_folder(folder) {}

int OutlookItems::Count() const {
    return asOutlookCall([&] { return m_session->store().items().count(m_folder); });
}

std::shared_ptr<outlook::MailItem> OutlookItems::Item(int index) {
    auto item =
        asOutlookCall([&] { return m_session->store().items().itemAt(m_folder, index - 1); });
    if (!item)
        throw outlook::Error("The folder has no item at that position.");
    return std::make_shared<OutlookMailItem>(m_session, std::move(*item));
}

std::shared_ptr<outlook::MailItem> OutlookItems::Add() {
    StoredItem item;
    item.folder = m_folder;
    return std::make_shared<OutlookMailItem>(m_session, std::move(item));
}
