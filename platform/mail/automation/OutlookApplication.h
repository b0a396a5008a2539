#pragma once

#include "letter/Outlook.h"
#include "letter/SendoutRecord.h"

#include <memory>

class MailSession;

// The mail component created by CreateObject("Outlook.Application"). It
// keeps the record of the sendouts in the mailbox.
class OutlookApplication : public outlook::Application, public SendoutRecording {
public:
    explicit OutlookApplication(std::shared_ptr<MailSession> session);

    QString Version() const override;
    std::shared_ptr<outlook::NameSpace> GetNamespace(const QString& type) override;
    std::unique_ptr<SendoutRecord> newSendoutRecord() override;
    // The list of the session's sender.
    std::unique_ptr<DoNotMailCheck> newDoNotMailCheck() override;

    const std::shared_ptr<MailSession>& session() const { return m_session; }

private:
    std::shared_ptr<MailSession> m_session;
};
