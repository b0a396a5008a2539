#pragma once

#include <chrono>
#include <deque>
#include <functional>

// Keeps delivery under "at most N messages per minute": in any sliding window
// of one minute no more than N messages are handed to the server. Pure logic;
// the clock is handed in so it can be driven by a test.
class DeliveryThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // perMinute 0 means no limit.
    explicit DeliveryThrottle(int perMinute = 0, Clock clock = &std::chrono::steady_clock::now);

    void setLimit(int perMinute);
    int limit() const { return m_limit; }

    // How long to wait before the next message may go; zero when it may go now.
    std::chrono::milliseconds waitBeforeNext() const;
    // Records that a message was handed to the server now (whatever the outcome).
    void recordSent();

private:
    void forgetOld(std::chrono::steady_clock::time_point now) const;

    int m_limit = 0;
    Clock m_clock;
    mutable std::deque<std::chrono::steady_clock::time_point> m_sent;
};
