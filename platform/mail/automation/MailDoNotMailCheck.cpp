#include "platform/mail/automation/MailDoNotMailCheck.h"

#include "platform/mail/automation/OutlookErrors.h"
#include "platform/mail/store/DoNotMailList.h"

MailDoNotMailCheck::MailDoNotMailCheck(DoNotMailList& list, const QString& sender) {
    const QList<DoNotMailEntry> entries = asOutlookCall([&] { return list.entries(sender); });
    m_reasons.reserve(entries.size());
    for (const DoNotMailEntry& entry : entries)
        m_reasons.insert(entry.address, DoNotMailEntry::reasonText(entry.reason));
}

std::optional<QString> MailDoNotMailCheck::listed(const Mailbox& mailbox) const {
    const auto found = m_reasons.constFind(mailbox.comparableAddress());
    if (found == m_reasons.constEnd())
        return std::nullopt;
    return *found;
}
