#include "sendout/MailboxGuard.h"

#include "mailbox/MailboxLimits.h"
#include "mailbox/MailboxMeasures.h"

namespace MailboxGuard {

void run(const MailboxMeasures& measures, const std::function<void(const QString&)>& pause) {
    while (MailboxOverLimit(measures.GetMailboxSize()))
        pause(kSizeMessage);
    while (FreeSpaceUnderLimit(measures.GetMailboxFreeSpace()))
        pause(kFreeSpaceMessage);
}

} // namespace MailboxGuard
