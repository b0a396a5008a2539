#pragma once

#include "letter/Outlook.h"

#include <memory>

class MailSession;

// One default folder of the mailbox.
class OutlookFolder : public outlook::MAPIFolder {
public:
    OutlookFolder(std::shared_ptr<MailSession> session, qint16 number);

    std::shared_ptr<outlook::ItemCollection> Items() override;
    void Display() override;

    qint16 number() const { return m_number; }

private:
    std::shared_ptr<MailSession> m_session;
    qint16 m_number;
};
