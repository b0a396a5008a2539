#include "platform/mail/delivery/DeliveryWorker.h"

#include "platform/mail/delivery/DeliveryThrottle.h"
#include "platform/mail/delivery/MimeMessageBuilder.h"
#include "platform/mail/delivery/RetrySchedule.h"
#include "platform/mail/store/LogCheckpointer.h"
#include "platform/mail/store/MailStore.h"

#include <QFile>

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
    report.subject = QStringLiteral("Undeliverable: %1").arg(item.subject);
    report.htmlBody =
        QStringLiteral("<html><body><p>Your message did not reach some or all of the intended "
                       "recipients.</p><p>Subject: %1<br>To: %2</p>"
                       "<p>The mail server answered:</p><pre>%3</pre></body></html>")
            .arg(escapeHtml(item.subject), escapeHtml(item.to), escapeHtml(reply));
    return report;
}

milliseconds between(const QDateTime& now, const QDateTime& when) {
    return milliseconds(std::max<qint64>(0, now.msecsTo(when)));
}

} // namespace

// Sends the messages handed to it one after the other on a thread of its
// own, so that the worker reads and builds the next message, and files the
// one before, while one is with the server. The next message goes out as
// soon as the one before went through, was refused for good or was put off
// alone; after any other temporary failure, and once stopping, the waiting
// ones stay until the worker takes them back. A message once started is always sent to the end.
class DeliveryWorker::SendingThread {
public:
    SendingThread() : m_thread([this] { run(); }) {}
    ~SendingThread() {
        {
            std::lock_guard lock(m_mutex);
            m_end = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    SendingThread(const SendingThread&) = delete;
    SendingThread& operator=(const SendingThread&) = delete;

    // mime: the message as MimeMessageBuilder::build() made it, or empty for
    // a transport that builds its own.
    void push(MailTransport& transport, OutgoingMessage message, QByteArray mime) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back({&transport, std::move(message), std::move(mime)});
        }
        m_changed.notify_all();
    }

    // The outcome of the oldest message handed over and not yet reported;
    // waits while it is with the server. Nothing when it has not started and
    // will not: the messages after a temporary failure, or all once stopping.
    std::optional<DeliveryResult> next() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] {
            return !m_results.empty() || (!m_running && (m_jobs.empty() || m_held || m_stopping));
        });
        if (m_results.empty())
            return std::nullopt;
        DeliveryResult result = std::move(m_results.front());
        m_results.pop_front();
        return result;
    }

    // Takes back the messages that have not started, and ends the hold after
    // a temporary failure; gives how many were taken back.
    int withdraw() {
        std::lock_guard lock(m_mutex);
        const int taken = int(m_jobs.size());
        m_jobs.clear();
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

    // Gives up the message with the server, if any (see MailTransport::cancel).
    void cancelRunning() {
        std::lock_guard lock(m_mutex);
        if (m_running)
            m_running->cancel();
    }

private:
    struct Job {
        MailTransport* transport;
        OutgoingMessage message;
        QByteArray mime;
    };

    void run() {
        pthread_setname_np(pthread_self(), "mail sending");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock,
                           [this] { return m_end || (!m_jobs.empty() && !m_held && !m_stopping); });
            if (m_end)
                return;
            const Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = job.transport;
            lock.unlock();
            DeliveryResult result = job.mime.isEmpty()
                                        ? job.transport->deliver(job.message)
                                        : job.transport->deliverBuilt(job.message, job.mime);
            lock.lock();
            m_running = nullptr;
            if (result.outcome == DeliveryResult::Outcome::Temporary && !result.onlyThisMessage)
                m_held = true; // what comes after it waits for the worker's word
            m_results.push_back(std::move(result));
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;               // handed over, not started
    std::deque<DeliveryResult> m_results; // in the order the messages went
    MailTransport* m_running = nullptr;   // the transport of the message with the server
    bool m_held = false;
    bool m_stopping = false;
    bool m_end = false;
    std::thread m_thread; // last: starts after everything above exists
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
    std::unique_ptr<MailTransport> transport;
    quint64 transportVersion = 0;
    DeliveryThrottle throttle(0, m_setup.clock);
    steady_clock::time_point heldUntil{};
    // Declared after the transport, so it ends before the transport goes.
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

    // The items handed to the sending thread and not filed yet, in order, with
    // the account each went out with: the one with the server (or just back
    // from it) and those waiting behind it.
    struct Handed {
        StoredItem item;
        SmtpAccount account;
    };
    std::deque<Handed> handed;
    constexpr std::size_t kAhead = 3;

    // What the server made of the mails that went, until it is filed, in the
    // order they went. While the mailbox cannot be written such a mail is
    // still queued and due: it must not be taken and sent once more.
    struct Unfiled {
        StoredItem item;
        SmtpAccount account;
        DeliveryResult result;
        QDateTime at; // when the server answered
    };
    std::deque<Unfiled> unfiled;
    int failedFilings = 0; // in a row
    steady_clock::time_point fileAgainAt{};

    // Files the kept outcomes in order; false when the mailbox cannot be
    // written, and the rest wait for the next try.
    auto fileUnfiled = [&]() -> bool {
        while (!unfiled.empty()) {
            const Unfiled& next = unfiled.front();
            if (const std::optional<QString> failure = fileOutcome(
                    outbox, next.item, next.account, next.result, next.at, !handed.empty())) {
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
        for (int n = sender.withdraw(); n > 0; --n)
            handed.pop_back();
    };
    // Waits for the oldest message handed over and files what became of it;
    // true when it has to wait for a later try or for the mailbox, which
    // holds the queue: what was handed over after it is taken back.
    auto settleOne = [&]() -> bool {
        const std::optional<DeliveryResult> result = sender.next();
        if (!result) {
            takeBack();
            return false;
        }
        throttle.recordSent();
        Handed done = std::move(handed.front());
        handed.pop_front();
        // A mail the server put off alone waits for its own later try while
        // the others go on. Trouble of the server or the session holds the
        // queue too: the next item would most likely meet the same. Items
        // are tried in turn, each with its own growing delay.
        const bool wait =
            result->outcome == DeliveryResult::Outcome::Temporary && !result->onlyThisMessage;
        if (wait) {
            takeBack();
            transport->close();
            heldUntil = m_setup.clock() + m_setup.retryDelay(1);
        }
        // While the mailbox cannot be written, an outcome joins the kept
        // ones, to be filed with them after the wait.
        const bool filingHeld = !unfiled.empty();
        unfiled.push_back(
            {std::move(done.item), std::move(done.account), *result, m_setup.wallClock()});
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
        if (transport && transportVersion != version) {
            settleAll();
            transport.reset();
        }
        if (!unfiled.empty()) {
            // What is with the server still ends; its outcome is kept too.
            settleAll();
            return LoopState::CannotFile;
        }

        if (!account.isConfigured()) {
            settleAll();
            transport.reset();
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

        if (handed.size() >= kAhead) {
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
            if (transport)
                transport->close();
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

        throttle.setLimit(account.messagesPerMinute);
        if (account.messagesPerMinute > 0 && settleAll())
            return LoopState::Sending; // the throttle counts a message only once it is done
        if (const milliseconds wait = throttle.waitBeforeNext(); wait > milliseconds(0)) {
            resumeAt = m_setup.clock() + wait;
            return LoopState::Held;
        }

        if (!transport) {
            transport = m_setup.makeTransport(account);
            transportVersion = version;
            if (!transport) {
                setStatus([](Status& s) {
                    s.lastError = QStringLiteral("The mail transport could not be made.");
                });
                return LoopState::NoAccount;
            }
        }

        // Read and build this message while the one before is on its way.
        OutgoingMessage message;
        message.entryId = item->entryId;
        message.fromAddress = account.senderAddress;
        message.fromName = account.senderName;
        message.to = item->to;
        message.subject = item->subject;
        message.htmlBody = item->htmlBody;
        // No date: the builder dates it now in the machine's time zone,
        // without Qt's time zone lookup for every message.
        QByteArray mime;
        if (transport->sendsBuiltMessages())
            mime = MimeMessageBuilder::build(message);

        // Once stopping, nothing new goes out: the sending thread takes no
        // further message, and the stop takes this one back.
        if (!m_status.delivering)
            setStatus([](Status& s) { s.delivering = true; });
        sender.push(*transport, std::move(message), std::move(mime));
        handed.push_back({std::move(*item), account});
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
                                                   const QDateTime& at, bool moreWithServer) {
    try {
        switch (result.outcome) {
        case DeliveryResult::Outcome::Delivered:
            outbox.markDelivered(item.entryId, account.saveSentItems, at);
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
