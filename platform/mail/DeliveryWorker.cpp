#include "platform/mail/DeliveryWorker.h"

#include "platform/mail/DeliveryThrottle.h"
#include "platform/mail/MailStore.h"
#include "platform/mail/MimeMessageBuilder.h"
#include "platform/mail/RetrySchedule.h"

#include <QFile>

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

// Sends one message at a time on a thread of its own, so that the next
// message is read and built, and the one before filed, while this one is
// with the server. A message once started is always sent to the end.
class SendingThread {
public:
    SendingThread() : m_thread([this] { run(); }) {}
    ~SendingThread() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    SendingThread(const SendingThread&) = delete;
    SendingThread& operator=(const SendingThread&) = delete;

    // mime: the message as MimeMessageBuilder::build() made it, or empty for
    // a transport that builds its own.
    void start(MailTransport& transport, OutgoingMessage message, QByteArray mime) {
        {
            std::lock_guard lock(m_mutex);
            m_transport = &transport;
            m_message = std::move(message);
            m_mime = std::move(mime);
            m_result.reset();
            m_pending = true;
        }
        m_changed.notify_all();
    }

    // The outcome of the message started last; waits for it.
    DeliveryResult wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_result.has_value(); });
        return *std::exchange(m_result, std::nullopt);
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "mail sending");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stop || m_pending; });
            if (!m_pending)
                return;
            m_pending = false;
            MailTransport* transport = m_transport;
            const OutgoingMessage message = std::move(m_message);
            const QByteArray mime = std::move(m_mime);
            lock.unlock();
            DeliveryResult result = mime.isEmpty() ? transport->deliver(message)
                                                   : transport->deliverBuilt(message, mime);
            lock.lock();
            m_result = std::move(result);
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    MailTransport* m_transport = nullptr;
    OutgoingMessage m_message;
    QByteArray m_mime;
    std::optional<DeliveryResult> m_result;
    bool m_pending = false;
    bool m_stop = false;
    std::thread m_thread; // last: starts after everything above exists
};

milliseconds untilTime(const QDateTime& when) {
    return milliseconds(std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(when)));
}

} // namespace

DeliveryWorker::DeliveryWorker(Setup setup, SmtpAccount account)
    : m_setup(std::move(setup)), m_account(std::move(account)) {
    if (!m_setup.retryDelay) {
        m_setup.retryDelay = [schedule = RetrySchedule()](int tries) {
            return duration_cast<milliseconds>(schedule.delayAfter(tries));
        };
    }
    m_thread = std::thread([this] { run(); });
}

DeliveryWorker::~DeliveryWorker() {
    std::unique_lock lock(m_mutex);
    m_stop = true;
    m_wakeUp.notify_all();
    // A mail with the server gets a moment to go through and be filed. A
    // server that hangs is then given up on, so that closing the program
    // does not wait for its time-outs; the mail stays in the Outbox.
    if (!m_wakeUp.wait_for(lock, kStopGrace, [this] { return m_finished; }) && m_sending)
        m_sending->cancel();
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
    std::unique_lock lock(m_mutex);
    m_wakeUp.wait_until(lock, deadline, [this] { return m_stop || m_woken; });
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
        if (waitUntil(steady_clock::now() + seconds(2)))
            return;
    }
    QString error;
    auto store = MailStore::open(m_setup.storePath, &error);
    if (!store) {
        setStatus([&](Status& s) { s.problem = error; });
        while (!waitForWake()) {
        }
        return;
    }
    try {
        store->syncEachCommit(false);
    } catch (const MailStoreError&) {
        // Every commit stays synced: slower, never less safe.
    }
    setStatus([](Status& s) { s.problem.clear(); });
    deliverFrom(*store);
}

void DeliveryWorker::deliverFrom(MailStore& store) {
    std::unique_ptr<MailTransport> transport;
    quint64 transportVersion = 0;
    DeliveryThrottle throttle;
    steady_clock::time_point heldUntil{};
    // Declared after the transport, so it ends before the transport goes.
    SendingThread sender;
    // The item the sending thread has with the server right now.
    std::optional<StoredItem> inFlight;
    SmtpAccount inFlightAccount;

    // Waits for the message in flight, if any, and files what became of it;
    // true when it has to wait for a later try (the queue is held then).
    auto settle = [&]() -> bool {
        if (!inFlight)
            return false;
        const DeliveryResult result = sender.wait();
        {
            std::lock_guard lock(m_mutex);
            m_sending = nullptr;
        }
        throttle.recordSent();
        const StoredItem item = *std::exchange(inFlight, std::nullopt);
        return fileOutcome(store, *transport, item, inFlightAccount, result, heldUntil);
    };

    for (;;) {
        SmtpAccount account;
        quint64 version = 0;
        bool stop = false;
        {
            std::lock_guard lock(m_mutex);
            stop = m_stop;
            account = m_account;
            version = m_accountVersion;
        }
        if (stop) {
            // A message with the server is finished and filed first, so
            // that it is not sent again at the next start.
            settle();
            return;
        }
        if (transport && transportVersion != version) {
            settle();
            transport.reset();
        }

        if (!account.isConfigured()) {
            settle();
            transport.reset();
            setStatus([](Status& s) { s.accountMissing = true; });
            if (waitForWake())
                return;
            continue;
        }
        if (m_status.accountMissing)
            setStatus([](Status& s) { s.accountMissing = false; });

        if (steady_clock::now() < heldUntil) {
            if (waitUntil(heldUntil))
                return;
            continue;
        }

        // The next item in turn, passing over the one with the server.
        std::optional<StoredItem> item;
        try {
            item = store.nextDue(QDateTime::currentDateTime(),
                                 inFlight ? inFlight->entryId : QString());
        } catch (const MailStoreError& e) {
            settle();
            setStatus([&](Status& s) { s.lastError = QString::fromUtf8(e.what()); });
            if (waitUntil(steady_clock::now() + seconds(5)))
                return;
            continue;
        }

        if (!item) {
            if (inFlight) {
                // Its outcome decides what comes next (a retry, or the end).
                settle();
                continue;
            }
            // Nothing due: end the session, so the server does not time it
            // out, and sleep until the next retry or until Send wakes us.
            if (transport)
                transport->close();
            std::optional<QDateTime> next;
            try {
                next = store.earliestRetry(QDateTime::currentDateTime());
            } catch (const MailStoreError&) {
                next = QDateTime::currentDateTime().addSecs(5);
            }
            if (next ? waitUntil(steady_clock::now() + untilTime(*next)) : waitForWake())
                return;
            continue;
        }

        throttle.setLimit(account.messagesPerMinute);
        if (account.messagesPerMinute > 0 && settle())
            continue; // the throttle counts the message in flight only once it is done
        if (const milliseconds wait = throttle.waitBeforeNext(); wait > milliseconds(0)) {
            if (waitUntil(steady_clock::now() + wait))
                return;
            continue;
        }

        if (!transport) {
            transport = m_setup.makeTransport(account);
            transportVersion = version;
            if (!transport) {
                setStatus([](Status& s) {
                    s.lastError = QStringLiteral("The mail transport could not be made.");
                });
                if (waitForWake())
                    return;
                continue;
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
        message.date = QDateTime::currentDateTime();
        QByteArray mime;
        if (transport->sendsBuiltMessages())
            mime = MimeMessageBuilder::build(message);
        if (settle())
            continue; // the one before has to wait: so does everything after it

        {
            // Once stopping, nothing new goes out: what is given up must be
            // with the sending thread already.
            std::lock_guard lock(m_mutex);
            if (m_stop)
                continue;
            m_sending = transport.get();
        }
        setStatus([](Status& s) { s.delivering = true; });
        sender.start(*transport, std::move(message), std::move(mime));
        inFlight = std::move(item);
        inFlightAccount = account;
    }
}

bool DeliveryWorker::fileOutcome(MailStore& store, MailTransport& transport, const StoredItem& item,
                                 const SmtpAccount& account, const DeliveryResult& result,
                                 steady_clock::time_point& heldUntil) {
    const QDateTime now = QDateTime::currentDateTime();
    try {
        switch (result.outcome) {
        case DeliveryResult::Outcome::Delivered:
            store.markDelivered(item.entryId, account.saveSentItems, now);
            setStatus([](Status& s) {
                s.delivering = false;
                s.lastError.clear();
            });
            return false;
        case DeliveryResult::Outcome::Permanent:
            store.markUndeliverable(item.entryId, result.serverReply, now,
                                    undeliverableReport(item, result.serverReply));
            setStatus([&](Status& s) {
                s.delivering = false;
                s.lastError = result.serverReply;
            });
            return false;
        case DeliveryResult::Outcome::Temporary: {
            transport.close();
            const milliseconds delay = m_setup.retryDelay(item.attempts + 1);
            // Hold the queue too: the next item would most likely meet the
            // same trouble. Items are tried in turn, each with its own
            // growing delay.
            heldUntil = steady_clock::now() + m_setup.retryDelay(1);
            store.markDeferred(item.entryId, result.serverReply, now, now.addMSecs(delay.count()));
            setStatus([&](Status& s) {
                s.delivering = false;
                s.lastError = result.serverReply;
            });
            return true;
        }
        }
    } catch (const MailStoreError& e) {
        // Most likely the item was deleted while it was being sent. The next
        // round reads the Outbox afresh.
        setStatus([&](Status& s) {
            s.delivering = false;
            s.lastError = QString::fromUtf8(e.what());
        });
        return result.outcome == DeliveryResult::Outcome::Temporary;
    }
    return false;
}
