#pragma once

#include "platform/mail/delivery/DeliveryStatus.h"
#include "platform/mail/delivery/SmtpAccount.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class SendingThread;

// What the delivery thread shares with the threads that steer it (the GUI
// thread, and whoever ends the worker): the account, the wake-up and the
// stop one way, the status the other way. One mutex guards all of it; the
// changed callback is called outside it, on the delivery thread.
class DeliveryControl {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // What the delivery thread is asked to do, read at once.
    struct Orders {
        bool stop = false;
        SmtpAccount account;
        quint64 accountVersion = 0; // counts the accounts set
    };

    // clock: what the waits are measured on. changed: called after the status changed.
    DeliveryControl(SmtpAccount account, Clock clock, std::function<void()> changed);
    DeliveryControl(const DeliveryControl&) = delete;
    DeliveryControl& operator=(const DeliveryControl&) = delete;

    // From any thread.
    void wake();
    void setAccount(const SmtpAccount& account);
    SmtpAccount account() const;
    DeliveryStatus status() const;
    // Asks the delivery thread to stop and its lanes to start no further
    // message, and waits up to grace for it to finish; then the messages
    // still with the server are given up.
    void stop(std::chrono::milliseconds grace);

    // From the delivery thread.
    Orders orders() const;
    void setStatus(const std::function<void(DeliveryStatus&)>& change);
    // Waits until the deadline, a wake or the stop; true when it is time to stop.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    bool waitForWake();
    // The lanes that a stop reaches while they exist; null when they are gone.
    // Lanes attached after the stop was asked for start nothing.
    void attachLanes(SendingThread* lanes);
    // The delivery thread is done.
    void finished();

private:
    const Clock m_clock;
    const std::function<void()> m_changed;
    mutable std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    bool m_stop = false;
    bool m_woken = false;
    SmtpAccount m_account;
    quint64 m_accountVersion = 0;
    DeliveryStatus m_status;
    bool m_finished = false;
    SendingThread* m_lanes = nullptr;
};
