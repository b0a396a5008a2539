#include "platform/mail/delivery/RetrySchedule.h"

#include <algorithm>

RetrySchedule::RetrySchedule(std::chrono::seconds first, std::chrono::seconds ceiling)
    : m_first(std::max(first, std::chrono::seconds(1))), m_ceiling(std::max(ceiling, m_first)) {}

std::chrono::seconds RetrySchedule::delayAfter(int failedTries) const {
    if (failedTries <= 0)
        return std::chrono::seconds::zero();
    auto delay = m_first;
    // Doubling stops at the ceiling, so a long series of failures cannot overflow.
    for (int i = 1; i < failedTries && delay < m_ceiling; ++i)
        delay *= 2;
    return std::min(delay, m_ceiling);
}
