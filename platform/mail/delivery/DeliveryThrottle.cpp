#include "platform/mail/delivery/DeliveryThrottle.h"

#include <utility>

using namespace std::chrono;

namespace {
constexpr auto kWindow = minutes(1);
}

DeliveryThrottle::DeliveryThrottle(int perMinute, Clock clock)
    : m_limit(perMinute > 0 ? perMinute : 0), m_clock(std::move(clock)) {}

void DeliveryThrottle::setLimit(int perMinute) {
    m_limit = perMinute > 0 ? perMinute : 0;
}

void DeliveryThrottle::forgetOld(steady_clock::time_point now) const {
    while (!m_sent.empty() && now - m_sent.front() >= kWindow)
        m_sent.pop_front();
}

milliseconds DeliveryThrottle::waitBeforeNext() const {
    if (m_limit == 0)
        return milliseconds::zero();
    const auto now = m_clock();
    forgetOld(now);
    if (int(m_sent.size()) < m_limit)
        return milliseconds::zero();
    // The window is full: the next message may go when the oldest send that
    // still counts leaves it. Round up so waiting that long is always enough.
    const auto oldestCounted = m_sent[m_sent.size() - std::size_t(m_limit)];
    return ceil<milliseconds>(oldestCounted + kWindow - now);
}

void DeliveryThrottle::recordSent() {
    const auto now = m_clock();
    forgetOld(now);
    m_sent.push_back(now);
    // Only the last `limit` sends can ever hold the next one back.
    const std::size_t keep = m_limit > 0 ? std::size_t(m_limit) : 0;
    while (m_sent.size() > keep)
        m_sent.pop_front();
}
