#include "platform/mail/delivery/DeliveryWorker.h"

#include "platform/mail/delivery/DeliveryThrottle.h"
#include "platform/mail/delivery/MimeMessageBuilder.h"
#include "platform/mail/delivery/RetrySchedule.h"
#include "platform/mail/store/LogCheckpointer.h"
#include "platform/mail/store/MailStore.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono;

namespace {

// Holds the exclusive delivery lock of a mailbox while it lives.
class DeliveryLock {
public:
    explicit DeliveryLock(const QString& storePath) {
        const QByteArray path = QFile::encodeName(storePath + QStringLiteral(".delivery-lock"));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    ~DeliveryLock() {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the lock
    }
    DeliveryLock(const DeliveryLock&) = delete;
    DeliveryLock& operator=(const DeliveryLock&) = delete;

    bool usable() const { return m_fd >= 0; }
    bool tryTake() { return m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }

private:
    int m_fd = -1;
};

QString escapeHtml(const QString& text) {
    return text.toHtmlEscaped();
}

StoredItem undeliverableReport(const StoredItem& item, const QString& reply) {
    StoredItem report;
    report.sender = QStringLiteral("Mail Delivery System");
    report.to = item.to;
    const QString to = toLine(item.to);
    report.subject = QStringLiteral("Undeliverable: %1").arg(item.subject);
    report.htmlBody =
        QStringLiteral("<html><body><p>Your message did not reach some or all of the intended "
                       "recipients.</p><p>Subject: %1<br>To: %2</p>"
                       "<p>The mail server answered:</p><pre>%3</pre></body></html>")
            .arg(escapeHtml(item.subject), escapeHtml(to), escapeHtml(reply));
    return report;
}

// Attachments beyond this size make a message that is not built ahead.
constexpr qint64 kLargeAttachments = 8 * 1024 * 1024;

milliseconds between(const QDateTime& now, const QDateTime& when) {
    return milliseconds(std::max<qint64>(0, now.msecsTo(when)));
}

} // namespace

// Sends the messages handed to it over several connections ("lanes") at
// once, each lane on a thread of its own with its own transport, so that the
// worker reads and builds the next message, and files the ones before, while
// messages are with the server. A lane sends its messages one after the
// other; the next goes out as soon as the one before went through, was
// refused for good or was put off alone. After any other temporary failure,
// and once stopping, no lane starts a further message: the waiting ones stay
// until the worker takes them back. A message once started is always sent to
// the end. A lane's thread starts with its first message.
class DeliveryWorker::SendingThread {
public:
    SendingThread() = default;
    ~SendingThread() {
        {
            std::lock_guard lock(m_mutex);
            m_end = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    SendingThread(const SendingThread&) = delete;
    SendingThread& operator=(const SendingThread&) = delete;

    // The lane among the first `lanes` with the least work: a lane that
    // sends nothing, else the one with the fewest messages waiting.
    int freestLane(int lanes) const {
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

    // mime: the message as MimeMessageBuilder::build() made it. id names the
    // message in what comes back.
    void push(int lane, quint64 id, MailTransport& transport, Envelope envelope, QByteArray mime) {
        {
            std::lock_guard lock(m_mutex);
            m_lanes[lane].jobs.push_back({id, &transport, std::move(envelope), std::move(mime)});
            if (!m_threads[lane].joinable())
                m_threads[lane] = std::thread([this, lane] { run(lane); });
        }
        m_changed.notify_all();
    }

    struct Done {
        quint64 id = 0;
        int lane = 0;
        DeliveryResult result;
    };

    // The outcome of a message handed over and not yet reported, in the order
    // they came back; waits while messages are with the server. Nothing when
    // none is with the server and none will start: the messages after a
    // temporary failure, or all once stopping.
    std::optional<Done> next() {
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

    // Takes back the messages that have not started, and ends the hold after
    // a temporary failure; gives the ids of those taken back.
    std::vector<quint64> withdraw() {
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

    // From now on no further message starts.
    void stopTaking() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
    }

    // Gives up the messages with the server, if any (see MailTransport::cancel).
    void cancelRunning() {
        std::lock_guard lock(m_mutex);
        for (const Lane& lane : m_lanes)
            if (lane.running)
                lane.running->cancel();
    }

private:
    struct Job {
        quint64 id;
        MailTransport* transport;
        Envelope envelope;
        QByteArray mime;
    };
    struct Lane {
        std::deque<Job> jobs;             // handed over, not started
        MailTransport* running = nullptr; // the transport of the message with the server
    };

    void run(int index) {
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
                m_held = true; // no lane starts another until the worker's word
            m_results.push_back({job.id, index, std::move(result)});
            m_changed.notify_all();
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<Lane, SmtpAccount::kMaxConnections> m_lanes;
    std::deque<Done> m_results; // in the order the messages came back
    bool m_held = false;
    bool m_stopping = false;
    bool m_end = false;
    std::array<std::thread, SmtpAccount::kMaxConnections> m_threads;
};

DeliveryWorker::DeliveryWorker(Setup setup, SmtpAccount account)
    : m_setup(std::move(setup)), m_account(std::move(account)) {
    if (!m_setup.retryDelay) {
        m_setup.retryDelay = [schedule = RetrySchedule()](int tries) {
            return duration_cast<milliseconds>(schedule.delayAfter(tries));
        };
    }
    if (!m_setup.fileRetryDelay) {
        // Shorter than the server's: a busy mailbox is mostly free again in
        // seconds, and nothing goes out until the filing worked.
        m_setup.fileRetryDelay = [schedule = RetrySchedule(seconds(1), minutes(1))](int tries) {
            return duration_cast<milliseconds>(schedule.delayAfter(tries));
        };
    }
    if (!m_setup.openOutbox)
        m_setup.openOutbox = [](const QString& path, QString* error) {
            return MailStore::openOutbox(path, error);
        };
    if (!m_setup.clock)
        m_setup.clock = &steady_clock::now;
    if (!m_setup.wallClock)
        m_setup.wallClock = &QDateTime::currentDateTimeUtc;
    m_thread = std::thread([this] { run(); });
}

DeliveryWorker::~DeliveryWorker() {
    std::unique_lock lock(m_mutex);
    m_stop = true;
    if (m_sender)
        m_sender->stopTaking();
    m_wakeUp.notify_all();
    // A mail with the server gets a moment to go through and be filed. A
    // server that hangs is then given up on, so that closing the program
    // does not wait for its time-outs; the mail stays in the Outbox.
    if (!m_wakeUp.wait_for(lock, m_setup.stopGrace, [this] { return m_finished; }) && m_sender)
        m_sender->cancelRunning();
    lock.unlock();
    m_thread.join();
}

void DeliveryWorker::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

void DeliveryWorker::setAccount(const SmtpAccount& account) {
    {
        std::lock_guard lock(m_mutex);
        m_account = account;
        ++m_accountVersion;
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

SmtpAccount DeliveryWorker::account() const {
    std::lock_guard lock(m_mutex);
    return m_account;
}

DeliveryWorker::Status DeliveryWorker::status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void DeliveryWorker::setStatus(const std::function<void(Status&)>& change) {
    {
        std::lock_guard lock(m_mutex);
        change(m_status);
    }
    notify();
}

void DeliveryWorker::notify() {
    if (m_setup.changed)
        m_setup.changed();
}

bool DeliveryWorker::waitUntil(steady_clock::time_point deadline) {
    const auto left = std::max(steady_clock::duration::zero(), deadline - m_setup.clock());
    std::unique_lock lock(m_mutex);
    m_wakeUp.wait_for(lock, left, [this] { return m_stop || m_woken; });
    m_woken = false;
    return m_stop;
}

bool DeliveryWorker::waitForWake() {
    std::unique_lock lock(m_mutex);
    m_wakeUp.wait(lock, [this] { return m_stop || m_woken; });
    m_woken = false;
    return m_stop;
}

void DeliveryWorker::run() {
    // Named so that it can be told apart in top, gdb and profiles.
    pthread_setname_np(pthread_self(), "mail delivery");
    struct Finished {
        DeliveryWorker& worker;
        ~Finished() {
            {
                std::lock_guard lock(worker.m_mutex);
                worker.m_finished = true;
            }
            worker.m_wakeUp.notify_all();
        }
    } finished{*this};
    DeliveryLock deliveryLock(m_setup.storePath);
    while (!deliveryLock.tryTake()) {
        if (!deliveryLock.usable()) {
            setStatus(
                [](Status& s) { s.problem = QStringLiteral("The mailbox cannot be locked."); });
            waitForWake();
            return;
        }
        // Another copy of the program delivers from this mailbox; take over
        // when it ends.
        setStatus([](Status& s) {
            s.problem = QStringLiteral("Another running copy of the program delivers the mail.");
        });
        if (waitUntil(m_setup.clock() + seconds(2)))
            return;
    }
    QString error;
    const std::unique_ptr<OutboxQueue> outbox = m_setup.openOutbox(m_setup.storePath, &error);
    if (!outbox) {
        setStatus([&](Status& s) { s.problem = error; });
        while (!waitForWake()) {
        }
        return;
    }
    LogCheckpointer checkpointer(m_setup.storePath);
    setStatus([](Status& s) { s.problem.clear(); });
    deliverFrom(*outbox, checkpointer);
}

void DeliveryWorker::deliverFrom(OutboxQueue& outbox, LogCheckpointer& checkpointer) {
    // One transport for each connection in use, made when it is first needed.
    std::array<std::unique_ptr<MailTransport>, SmtpAccount::kMaxConnections> transports;
    quint64 transportVersion = 0;
    auto anyTransport = [&] {
        return std::any_of(transports.begin(), transports.end(),
                           [](const auto& t) { return t != nullptr; });
    };
    auto closeTransports = [&] {
        for (auto& t : transports)
            if (t)
                t->close();
    };
    auto dropTransports = [&] {
        for (auto& t : transports)
            t.reset();
    };
    DeliveryThrottle throttle(0, m_setup.clock);
    steady_clock::time_point heldUntil{};
    // Declared after the transports, so it ends before they go.
    SendingThread sender;
    struct Registration {
        DeliveryWorker& worker;
        Registration(DeliveryWorker& w, SendingThread& sender) : worker(w) {
            std::lock_guard lock(worker.m_mutex);
            worker.m_sender = &sender;
            if (worker.m_stop)
                sender.stopTaking();
        }
        ~Registration() {
            std::lock_guard lock(worker.m_mutex);
            worker.m_sender = nullptr;
        }
    } registration(*this, sender);

    // The items handed to the sending lanes and not filed yet, in the order
    // they were handed, with the account each went out with: those with the
    // server (or just back from it) and those waiting behind them.
    struct Handed {
        quint64 id;
        StoredItem item;
        SmtpAccount account;
        QByteArray sentCopy; // the bytes for the IMAP Sent folder, when kept
    };
    std::deque<Handed> handed;
    quint64 lastId = 0;
    // Handed over at most: one with the server on each connection, and a
    // few built ahead.
    auto aheadLimit = [](const SmtpAccount& account) {
        return std::size_t(std::clamp(account.connections, 1, SmtpAccount::kMaxConnections) + 2);
    };

    // What the server made of the mails that went, until it is filed, in the
    // order they went. While the mailbox cannot be written such a mail is
    // still queued and due: it must not be taken and sent once more.
    struct Unfiled {
        StoredItem item;
        SmtpAccount account;
        DeliveryResult result;
        QDateTime at; // when the server answered
        QByteArray sentCopy;
    };
    std::deque<Unfiled> unfiled;
    int failedFilings = 0; // in a row
    steady_clock::time_point fileAgainAt{};

    // Files the kept outcomes in order; false when the mailbox cannot be
    // written, and the rest wait for the next try.
    auto fileUnfiled = [&]() -> bool {
        while (!unfiled.empty()) {
            const Unfiled& next = unfiled.front();
            if (const std::optional<QString> failure =
                    fileOutcome(outbox, next.item, next.account, next.result, next.at,
                                !handed.empty(), next.sentCopy)) {
                ++failedFilings;
                fileAgainAt = m_setup.clock() + m_setup.fileRetryDelay(failedFilings);
                setStatus([&](Status& s) {
                    s.cannotFile = true;
                    s.delivering = !handed.empty();
                    s.lastError = *failure;
                });
                return false;
            }
            unfiled.pop_front();
            checkpointer.committed();
        }
        if (failedFilings > 0) {
            failedFilings = 0;
            setStatus([](Status& s) { s.cannotFile = false; });
        }
        return true;
    };

    // The messages that have not started go back: they stay in the Outbox.
    auto takeBack = [&] {
        for (const quint64 id : sender.withdraw())
            std::erase_if(handed, [id](const Handed& h) { return h.id == id; });
    };
    // Waits for the oldest message handed over and files what became of it;
    // true when it has to wait for a later try or for the mailbox, which
    // holds the queue: what was handed over after it is taken back.
    auto settleOne = [&]() -> bool {
        std::optional<SendingThread::Done> back = sender.next();
        if (!back) {
            takeBack();
            return false;
        }
        const auto at = std::find_if(handed.begin(), handed.end(),
                                     [&](const Handed& h) { return h.id == back->id; });
        Handed done = std::move(*at);
        handed.erase(at);
        const DeliveryResult* result = &back->result;
        // A mail the server put off alone waits for its own later try while
        // the others go on. Trouble of the server or the session holds the
        // queue too: the next item would most likely meet the same. Items
        // are tried in turn, each with its own growing delay.
        const bool wait =
            result->outcome == DeliveryResult::Outcome::Temporary && !result->onlyThisMessage;
        if (wait) {
            takeBack();
            if (transports[back->lane])
                transports[back->lane]->close();
            heldUntil = m_setup.clock() + m_setup.retryDelay(1);
        }
        // While the mailbox cannot be written, an outcome joins the kept
        // ones, to be filed with them after the wait.
        const bool filingHeld = !unfiled.empty();
        unfiled.push_back({std::move(done.item), std::move(done.account), *result,
                           m_setup.wallClock(), std::move(done.sentCopy)});
        if (filingHeld)
            return true;
        if (!fileUnfiled()) {
            takeBack();
            return true;
        }
        return wait;
    };
    // Files everything that went out; the rest goes back.
    auto settleAll = [&]() -> bool {
        takeBack();
        bool wait = false;
        while (!handed.empty())
            wait = settleOne() || wait;
        return wait;
    };

    // One step toward the next message: files what came back, or reads,
    // builds and hands over the next item in turn. Gives what to do next;
    // a wait it asks for is set in resumeAt (Held) or idleUntil (Idle).
    steady_clock::time_point resumeAt{};
    std::optional<steady_clock::time_point> idleUntil;
    auto sendStep = [&]() -> LoopState {
        SmtpAccount account;
        quint64 version = 0;
        bool stop = false;
        {
            std::lock_guard lock(m_mutex);
            stop = m_stop;
            account = m_account;
            version = m_accountVersion;
        }
        if (stop)
            return LoopState::Stopping;
        if (anyTransport() && transportVersion != version) {
            settleAll();
            dropTransports();
        }
        if (!unfiled.empty()) {
            // What is with the server still ends; its outcome is kept too.
            settleAll();
            return LoopState::CannotFile;
        }

        if (!account.isConfigured()) {
            settleAll();
            dropTransports();
            if (!unfiled.empty())
                return LoopState::CannotFile;
            setStatus([](Status& s) { s.accountMissing = true; });
            return LoopState::NoAccount;
        }
        if (m_status.accountMissing)
            setStatus([](Status& s) { s.accountMissing = false; });

        if (m_setup.clock() < heldUntil) {
            resumeAt = heldUntil;
            return LoopState::Held;
        }

        if (handed.size() >= aheadLimit(account)) {
            settleOne();
            return LoopState::Sending;
        }

        // The next item in turn, passing over the one with the server.
        std::optional<StoredItem> item;
        try {
            QStringList withServer;
            for (const Handed& h : handed)
                withServer.append(h.item.entryId);
            item = outbox.nextDue(m_setup.wallClock(), withServer);
        } catch (const MailStoreError& e) {
            settleAll();
            setStatus([&](Status& s) { s.lastError = QString::fromUtf8(e.what()); });
            resumeAt = m_setup.clock() + seconds(5);
            return LoopState::Held;
        }

        if (!item) {
            if (!handed.empty()) {
                // Its outcome decides what comes next (a retry, or the end).
                settleOne();
                return LoopState::Sending;
            }
            // Nothing due: end the session, so the server does not time it
            // out, and sleep until the next retry or until Send wakes us.
            closeTransports();
            std::optional<QDateTime> next;
            try {
                next = outbox.earliestRetry(m_setup.wallClock());
            } catch (const MailStoreError&) {
                next = m_setup.wallClock().addSecs(5);
            }
            idleUntil.reset();
            if (next)
                idleUntil = m_setup.clock() + between(m_setup.wallClock(), *next);
            return LoopState::Idle;
        }

        // The limit counts every message handed over, on all connections.
        throttle.setLimit(account.messagesPerMinute);
        if (const milliseconds wait = throttle.waitBeforeNext(); wait > milliseconds(0)) {
            // What was handed over goes out and is filed before the wait.
            if (!handed.empty()) {
                while (!handed.empty())
                    settleOne();
                return LoopState::Sending;
            }
            resumeAt = m_setup.clock() + wait;
            return LoopState::Held;
        }

        const int lane = sender.freestLane(account.connections);
        std::unique_ptr<MailTransport>& transport = transports[lane];
        if (!transport) {
            if (!anyTransport())
                transportVersion = version;
            transport = m_setup.makeTransport(account);
            if (!transport) {
                setStatus([](Status& s) {
                    s.lastError = QStringLiteral("The mail transport could not be made.");
                });
                return LoopState::NoAccount;
            }
        }

        // A mail with large attachments is built only once nothing else is
        // with the server, so at most one such message is held in memory.
        qint64 attached = 0;
        for (const QList<LetterFile>* list : {&item->attachments, &item->inlineImages})
            for (const LetterFile& attachment : *list)
                attached += attachment.size;
        if (attached > kLargeAttachments && !handed.empty()) {
            settleOne();
            return LoopState::Sending;
        }

        // Read and build this message while the one before is on its way.
        // No date: the builder dates it now in the machine's time zone,
        // without Qt's time zone lookup for every message. The content is
        // read through this thread's connection, while building.
        const Mailbox from = account.sender();
        QByteArray mime;
        try {
            mime = MimeMessageBuilder::build(
                *item, from,
                [&outbox](const QString& hash, const std::function<void(QByteArrayView)>& piece) {
                    outbox.readContent(hash, piece);
                });
        } catch (const std::exception& e) {
            settleAll();
            setStatus([&](Status& s) { s.lastError = QString::fromUtf8(e.what()); });
            resumeAt = m_setup.clock() + seconds(5);
            return LoopState::Held;
        }

        // Once stopping, nothing new goes out: the sending thread takes no
        // further message, and the stop takes this one back.
        if (!m_status.delivering)
            setStatus([](Status& s) { s.delivering = true; });
        throttle.recordSent();
        QByteArray sentCopy = account.keepsSentCopies() ? mime : QByteArray();
        sender.push(lane, ++lastId, *transport, Envelope::of(*item, from), std::move(mime));
        handed.push_back({lastId, std::move(*item), account, std::move(sentCopy)});
        return LoopState::Sending;
    };

    LoopState state = LoopState::Sending;
    for (;;) {
        switch (state) {
        case LoopState::Sending:
            state = sendStep();
            break;
        case LoopState::Held:
            state = waitUntil(resumeAt) ? LoopState::Stopping : LoopState::Sending;
            break;
        case LoopState::Idle:
            state = (idleUntil ? waitUntil(*idleUntil) : waitForWake()) ? LoopState::Stopping
                                                                        : LoopState::Sending;
            break;
        case LoopState::NoAccount:
            state = waitForWake() ? LoopState::Stopping : LoopState::Sending;
            break;
        case LoopState::CannotFile:
            // A wake is no end of the wait: the mailbox is tried again on time.
            if (waitUntil(fileAgainAt)) {
                state = LoopState::Stopping;
                break;
            }
            if (m_setup.clock() >= fileAgainAt)
                fileUnfiled();
            state = LoopState::Sending;
            break;
        case LoopState::Stopping: {
            // A message with the server is finished and filed first, so
            // that it is not sent again at the next start. Outcomes kept
            // while the mailbox could not be written get one more try.
            const bool kept = !unfiled.empty();
            settleAll();
            if (kept)
                fileUnfiled();
            if (!unfiled.empty()) {
                // Nobody is left to show it in the mail window.
                qWarning("The mailbox could not be written: %d sent mails stay in the Outbox "
                         "and may go out once more.",
                         int(unfiled.size()));
            }
            return;
        }
        }
    }
}

std::optional<QString> DeliveryWorker::fileOutcome(OutboxQueue& outbox, const StoredItem& item,
                                                   const SmtpAccount& account,
                                                   const DeliveryResult& result,
                                                   const QDateTime& at, bool moreWithServer,
                                                   const QByteArray& sentCopy) {
    try {
        switch (result.outcome) {
        case DeliveryResult::Outcome::Delivered:
            outbox.markDelivered(item.entryId, account.saveSentItems, at, result.serverReply,
                                 sentCopy);
            setStatus([&](Status& s) {
                s.delivering = moreWithServer;
                s.lastError.clear();
            });
            break;
        case DeliveryResult::Outcome::Permanent:
            outbox.markUndeliverable(item.entryId, result.serverReply, at,
                                     undeliverableReport(item, result.serverReply));
            setStatus([&](Status& s) {
                s.delivering = moreWithServer;
                s.lastError = result.serverReply;
            });
            break;
        case DeliveryResult::Outcome::Temporary: {
            const milliseconds delay = m_setup.retryDelay(item.attempts + 1);
            outbox.markDeferred(item.entryId, result.serverReply, at, at.addMSecs(delay.count()));
            setStatus([&](Status& s) {
                s.delivering = result.onlyThisMessage && moreWithServer;
                s.lastError = result.serverReply;
            });
            break;
        }
        }
    } catch (const MailStoreError& e) {
        if (e.cause() == MailStoreError::Cause::Failed)
            return QString::fromUtf8(e.what());
        // The item was deleted while it was being sent: there is nothing
        // left to file. The next round reads the Outbox afresh.
        setStatus([&](Status& s) {
            s.delivering = moreWithServer;
            s.lastError = QString::fromUtf8(e.what());
        });
    }
    return std::nullopt;
}
