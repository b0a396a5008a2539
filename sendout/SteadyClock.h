#pragma once

#include "sendout/Clock.h"

// The machine's monotonic clock.
class SteadyClock : public Clock {
public:
    double seconds() const override;
};
