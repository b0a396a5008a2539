#pragma once

// Where the sendout reads the time from, so that tests can set it.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since some fixed moment, with fractions.
    virtual double seconds() const = 0;
};
