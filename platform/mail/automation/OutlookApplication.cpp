#include "platform/mail/automation/OutlookApplication.h"

#include "platform/mail/automation/MailDoNotMailCheck.h"
#include "platform/mail/automation/MailSendoutRecord.h"
#include "platform/mail/automation/MailSession.h"
#include "platform/mail/automation/OutlookNameSpace.h"

#ifndef LETTERLOOM_REVISION
#define LETTERLOOM_REVISION 0
#endif

OutlookApplication::OutlookApplication(std::shared_ptr<MailSession> session)
    : m_session(std::move(session)) {}

QString OutlookApplication::Version() const {
    // The object-model release whose operations this component offers,
    // followed by this build's number.
    return QStringLiteral("9.0.0.%1").arg(LETTERLOOM_REVISION);
}

std::shared_ptr<outlook::NameSpace> OutlookApplication::GetNamespace(const QString& type) {
    if (type.compare(QLatin1String("MAPI"), Qt::CaseInsensitive) != 0)
        throw outlook::Error("Only the MAPI namespace is known.");
    return std::make_shared<OutlookNameSpace>(m_session);
}

std::unique_ptr<SendoutRecord> OutlookApplication::newSendoutRecord() {
    return std::make_unique<MailSendoutRecord>(m_session);
}

std::unique_ptr<DoNotMailCheck> OutlookApplication::newDoNotMailCheck() {
    return std::make_unique<MailDoNotMailCheck>(m_session->store().doNotMailList(),
                                                m_session->sender().comparableAddress());
}
