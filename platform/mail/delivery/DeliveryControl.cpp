#include "platform/mail/delivery/DeliveryControl.h"

#include "platform/mail/delivery/SendingThread.h"

#include <algorithm>
#include <utility>

using namespace std::chrono;

DeliveryControl::DeliveryControl(SmtpAccount account, Clock clock, std::function<void()> changed)
    : m_clock(std::move(clock)), m_changed(std::move(changed)), m_account(std::move(account)) {}

void DeliveryControl::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

void DeliveryControl::setAccount(const SmtpAccount& account) {
    {
        std::lock_guard lock(m_mutex);
        m_account = account;
        ++m_accountVersion;
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

SmtpAccount DeliveryControl::account() const {
    std::lock_guard lock(m_mutex);
    return m_account;
}

DeliveryStatus DeliveryControl::status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void DeliveryControl::stop(milliseconds grace) {
    std::unique_lock lock(m_mutex);
    m_stop = true;
    if (m_lanes)
        m_lanes->stopTaking();
    m_wakeUp.notify_all();
    // A mail with the server gets a moment to go through and be filed. A
    // server that hangs is then given up on, so that closing the program
    // does not wait for its time-outs; the mail stays in the Outbox.
    if (!m_wakeUp.wait_for(lock, grace, [this] { return m_finished; }) && m_lanes)
        m_lanes->cancelRunning();
}

DeliveryControl::Orders DeliveryControl::orders() const {
    std::lock_guard lock(m_mutex);
    return {m_stop, m_account, m_accountVersion};
}

void DeliveryControl::setStatus(const std::function<void(DeliveryStatus&)>& change) {
    {
        std::lock_guard lock(m_mutex);
        change(m_status);
    }
    if (m_changed)
        m_changed();
}

bool DeliveryControl::waitUntil(steady_clock::time_point deadline) {
    const auto left = std::max(steady_clock::duration::zero(), deadline - m_clock());
    std::unique_lock lock(m_mutex);
    m_wakeUp.wait_for(lock, left, [this] { return m_stop || m_woken; });
    m_woken = false;
    return m_stop;
}

bool DeliveryControl::waitForWake() {
    std::unique_lock lock(m_mutex);
    m_wakeUp.wait(lock, [this] { return m_stop || m_woken; });
    m_woken = false;
    return m_stop;
}

void DeliveryControl::attachLanes(SendingThread* lanes) {
    std::lock_guard lock(m_mutex);
    m_lanes = lanes;
    if (lanes && m_stop)
        lanes->stopTaking();
}

void DeliveryControl::finished() {
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_wakeUp.notify_all();
}
