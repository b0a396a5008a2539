#pragma once

#include "mail/Outlook.h"

#include <memory>

class MailSession;

// The mail component created by CreateObject("Outlook.Application").
class OutlookApplication : public outlook::Application {
public:
    explicit OutlookApplication(std::shared_ptr<MailSession> session);

    QString Version() const override;
    std::shared_ptr<outlook::NameSpace> GetNamespace(const QString& type) override;

    const std::shared_ptr<MailSession>& session() const { return m_session; }

private:
    std::shared_ptr<MailSession> m_session;
};
