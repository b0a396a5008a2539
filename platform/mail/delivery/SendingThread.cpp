#include "platform/mail/delivery/SendingThread.h"

#include <algorithm>
#include <iterator>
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

void SendingThread::setTransport(int lane, MailTransport* transport) {
    {
        std::lock_guard lock(m_mutex);
        m_lanes[lane].transport = transport;
        if (transport && !m_threads[lane].joinable())
            m_threads[lane] = std::thread([this, lane] { run(lane); });
    }
    m_changed.notify_all();
}

void SendingThread::push(quint64 id, Envelope envelope, QByteArray mime) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({id, std::move(envelope), std::move(mime)});
    }
    m_changed.notify_all();
}

std::optional<SendingThread::Done> SendingThread::next() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] {
        if (!m_results.empty())
            return true;
        const bool running =
            std::any_of(m_lanes.begin(), m_lanes.end(), [](const Lane& l) { return l.running; });
        return !running && (m_jobs.empty() || m_held || m_stopping);
    });
    if (m_results.empty())
        return std::nullopt;
    Done done = std::move(m_results.front());
    m_results.pop_front();
    return done;
}

std::vector<SendingThread::Done> SendingThread::finished() {
    std::lock_guard lock(m_mutex);
    std::vector<Done> done(std::make_move_iterator(m_results.begin()),
                           std::make_move_iterator(m_results.end()));
    m_results.clear();
    return done;
}

std::vector<quint64> SendingThread::withdraw() {
    std::lock_guard lock(m_mutex);
    std::vector<quint64> taken;
    for (const Job& job : m_jobs)
        taken.push_back(job.id);
    m_jobs.clear();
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
            lane.transport->cancel();
}

void SendingThread::run(int index) {
    pthread_setname_np(pthread_self(), "mail sending");
    Lane& lane = m_lanes[index];
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] {
            return m_end || (lane.transport && !m_jobs.empty() && !m_held && !m_stopping);
        });
        if (m_end)
            return;
        const Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        MailTransport& transport = *lane.transport;
        lane.running = true;
        lock.unlock();
        DeliveryResult result = transport.deliver(job.envelope, job.mime);
        lock.lock();
        lane.running = false;
        if (result.outcome == DeliveryResult::Outcome::Temporary && !result.onlyThisMessage)
            m_held = true; // no lane starts another until the loop's word
        m_results.push_back({job.id, index, std::move(result)});
        m_changed.notify_all();
    }
}
