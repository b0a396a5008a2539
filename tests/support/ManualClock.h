#pragma once

#include <QDateTime>

#include <atomic>
#include <chrono>

// A clock that stands still until the test moves it on: the steady time and
// the system time the delivery worker measures holds, the throttle and
// retries on. Safe from any thread.
class ManualClock {
public:
    ManualClock()
        : m_steadyStart(std::chrono::steady_clock::now()),
          m_wallStart(QDateTime::currentDateTimeUtc()) {}

    std::chrono::steady_clock::time_point steady() const {
        return m_steadyStart + std::chrono::milliseconds(m_offset.load());
    }
    QDateTime wall() const { return m_wallStart.addMSecs(m_offset.load()); }
    void advance(std::chrono::milliseconds by) { m_offset += by.count(); }

private:
    const std::chrono::steady_clock::time_point m_steadyStart;
    const QDateTime m_wallStart;
    std::atomic<qint64> m_offset{0};
};
