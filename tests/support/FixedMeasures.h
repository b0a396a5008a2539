#pragma once

#include "mailbox/MailboxMeasures.h"

// Mailbox measures that give set numbers.
class FixedMeasures : public MailboxMeasures {
public:
    FixedMeasures(double size = 1024, double freeSpace = 1e9) : size(size), freeSpace(freeSpace) {}
    double GetMailboxSize() const override { return size; }
    double GetMailboxFreeSpace() const override { return freeSpace; }

    double size;
    double freeSpace;
};
