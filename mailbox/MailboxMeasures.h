#pragma once

// The two measures of the mailbox, in bytes; exactly -1 means the
// measurement failed.
class MailboxMeasures {
public:
    virtual ~MailboxMeasures() = default;
    virtual double GetMailboxSize() const = 0;
    virtual double GetMailboxFreeSpace() const = 0;
};
