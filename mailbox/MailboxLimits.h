#pragma once

// The limits at which the sendout pauses: the mailbox grows past 1.5 GB, or
// its drive holds less than 5 MB.
inline constexpr double kMailboxSizeLimit = 1610612736.0; // 1.5 * 2^30 bytes
inline constexpr double kFreeSpaceLimit = 5242880.0;      // 5 * 2^20 bytes

inline bool MailboxOverLimit(double mailboxSize) {
    return mailboxSize > kMailboxSizeLimit;
}

inline bool FreeSpaceUnderLimit(double freeSpace) {
    return freeSpace < kFreeSpaceLimit;
}
