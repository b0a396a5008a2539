#include "platform/mail/delivery/SendingThread.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <pthread.h>

SendingThread::~SendingThread() {
    {
        std::lock_guard lock(m_mutex);
        m_end = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

int SendingThread::freestLane(int lanes) const {
    std::lock_guard lock(m_mutex);
    int best = 0;
    std::size_t bestLoad = SIZE_MAX;
    for (int i = 0; i < std::min(lanes, SmtpAccount::kMaxConnections); ++i) {
        const std::size_t load = m_lanes[i].jobs.size() + (m_lanes[i].running ? 1 : 0);
        if (load < bestLoad) {
            best = i;
            bestLoad = load;
        }
    }
    return best;
}

void SendingThread::push(int lane, quint64 id, MailTransport& transport, Envelope envelope,
                         QByteArray mime) {
    {
        std::lock_guard lock(m_mutex);
        m_lanes[lane].jobs.push_back({id, &transport, std::move(envelope), std::move(mime)});
        if (!m_threads[lane].joinable())
            m_threads[lane] = std::thread([this, lane] { run(lane); });
    }
    m_changed.notify_all();
}

std::optional<SendingThread::Done> SendingThread::next() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] {
        if (!m_results.empty())
            return true;
        bool running = false;
        bool waiting = false;
        for (const Lane& lane : m_lanes) {
            running = running || lane.running;
            waiting = waiting || !lane.jobs.empty();
        }
        return !running && (!waiting || m_held || m_stopping);
    });
    if (m_results.empty())
        return std::nullopt;
    Done done = std::move(m_results.front());
    m_results.pop_front();
    return done;
}

std::vector<quint64> SendingThread::withdraw() {
    std::lock_guard lock(m_mutex);
    std::vector<quint64> taken;
    for (Lane& lane : m_lanes) {
        for (const Job& job : lane.jobs)
            taken.push_back(job.id);
        lane.jobs.clear();
    }
    m_held = false;
    return taken;
}

void SendingThread::stopTaking() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
}

void SendingThread::cancelRunning() {
    std::lock_guard lock(m_mutex);
    for (const Lane& lane : m_lanes)
        if (lane.running)
            lane.running->cancel();
}

void SendingThread::run(int index) {
    pthread_setname_np(pthread_self(), "mail sending");
    Lane& lane = m_lanes[index];
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock,
                       [&] { return m_end || (!lane.jobs.empty() && !m_held && !m_stopping); });
        if (m_end)
            return;
        const Job job = std::move(lane.jobs.front());
        lane.jobs.pop_front();
        lane.running = job.transport;
        lock.unlock();
        DeliveryResult result = job.transport->deliver(job.envelope, job.mime);
        lock.lock();
        lane.running = nullptr;
        if (result.outcome == DeliveryResult::Outcome::Temporary && !result.onlyThisMessage)
            m_held = true; // no lane starts another until the loop's word
        m_results.push_back({job.id, index, std::move(result)});
        m_changed.notify_all();
    }
}
