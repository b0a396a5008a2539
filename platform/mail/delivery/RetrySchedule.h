#pragma once

#include <chrono>

// Growing delays between tries of a message the server refused for now or
// could not take: the first delay, then twice the one before, up to a ceiling.
class RetrySchedule {
public:
    explicit RetrySchedule(std::chrono::seconds first = std::chrono::seconds(30),
                           std::chrono::seconds ceiling = std::chrono::minutes(30));

    // The wait after the failedTries-th failure in a row (1 for the first).
    // Zero or fewer failures need no wait.
    std::chrono::seconds delayAfter(int failedTries) const;

private:
    std::chrono::seconds m_first;
    std::chrono::seconds m_ceiling;
};
