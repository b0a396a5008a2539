#pragma once

#include "letter/Outlook.h"

#include <memory>

class MailSession;

// The items of one folder, in the folder's stable order. Each call reads the
// mailbox afresh.
class OutlookItems : public outlook::ItemCollection {
public:
    OutlookItems(std::shared_ptr<MailSession> session, qint16 folder);

    int Count() const override;
    std::shared_ptr<outlook::MailItem> Item(int index) override;
    std::shared_ptr<outlook::MailItem> Add() override;

private:
    std::shared_ptr<MailSession> m_session;
    qint16 m_folder;
};
