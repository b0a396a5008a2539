#pragma once

#include "letter/Outlook.h"

#include <memory>

class MailSession;

// The MAPI namespace: the mailbox's default folders and its items by id.
class OutlookNameSpace : public outlook::NameSpace {
public:
    explicit OutlookNameSpace(std::shared_ptr<MailSession> session);

    std::shared_ptr<outlook::MAPIFolder> GetDefaultFolder(qint16 folder) override;
    std::shared_ptr<outlook::MailItem> GetItemFromID(const QString& entryId) override;

private:
    std::shared_ptr<MailSession> m_session;
};
