#pragma once

#include <QString>

#include <functional>

class MailboxMeasures;

// Holds a sendout while the mailbox is too big or its drive too full: first
// while the mailbox exceeds 1.5 GB, then while the drive has less than 5 MB
// free. Each pass shows its message through pause (which returns when the
// user has pressed OK) and measures again. A failed size measurement never
// pauses; a failed free-space measurement pauses like a full drive.
namespace MailboxGuard {

inline const QString kSizeMessage = QStringLiteral(
    "Execution Paused. The size of you mailbox exceeds 1.5GB. Press OK when you've cleaned & "
    "compacted it.");
inline const QString kFreeSpaceMessage = QStringLiteral(
    "Execution Paused. The available space of your mailbox drive is less than 5MB. Press OK "
    "when you've cleaned your mailbox, and deleted temporary files.");

void run(const MailboxMeasures& measures, const std::function<void(const QString&)>& pause);

} // namespace MailboxGuard
