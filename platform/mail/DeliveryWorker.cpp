#include "platform/mail/DeliveryWorker.h"

#include "platform/mail/DeliveryThrottle.h"
#include "platform/mail/MailStore.h"
#include "platform/mail/RetrySchedule.h"

#include <QFile>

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
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wakeUp.notify_all();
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

    for (;;) {
        SmtpAccount account;
        quint64 version = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            account = m_account;
            version = m_accountVersion;
        }
        if (transport && transportVersion != version)
            transport.reset();

        if (!account.isConfigured()) {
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

        std::optional<StoredItem> item;
        try {
            item = store.nextDue(QDateTime::currentDateTime());
        } catch (const MailStoreError& e) {
            setStatus([&](Status& s) { s.lastError = QString::fromUtf8(e.what()); });
            if (waitUntil(steady_clock::now() + seconds(5)))
                return;
            continue;
        }

        if (!item) {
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
        OutgoingMessage message;
        message.entryId = item->entryId;
        message.fromAddress = account.senderAddress;
        message.fromName = account.senderName;
        message.to = item->to;
        message.subject = item->subject;
        message.htmlBody = item->htmlBody;
        message.date = QDateTime::currentDateTime();

        setStatus([](Status& s) { s.delivering = true; });
        const DeliveryResult result = transport->deliver(message);
        throttle.recordSent();
        const QDateTime now = QDateTime::currentDateTime();

        try {
            switch (result.outcome) {
            case DeliveryResult::Outcome::Delivered:
                store.markDelivered(item->entryId, account.saveSentItems, now);
                setStatus([](Status& s) {
                    s.delivering = false;
                    s.lastError.clear();
                });
                break;
            case DeliveryResult::Outcome::Permanent:
                store.markUndeliverable(item->entryId, result.serverReply, now,
                                        undeliverableReport(*item, result.serverReply));
                setStatus([&](Status& s) {
                    s.delivering = false;
                    s.lastError = result.serverReply;
                });
                break;
            case DeliveryResult::Outcome::Temporary: {
                transport->close();
                const milliseconds delay = m_setup.retryDelay(item->attempts + 1);
                store.markDeferred(item->entryId, result.serverReply, now,
                                   now.addMSecs(delay.count()));
                // Hold the queue too: the next item would most likely meet
                // the same trouble. Items are tried in turn, each with its
                // own growing delay.
                heldUntil = steady_clock::now() + m_setup.retryDelay(1);
                setStatus([&](Status& s) {
                    s.delivering = false;
                    s.lastError = result.serverReply;
                });
                break;
            }
            }
        } catch (const MailStoreError& e) {
            // Most likely the item was deleted while it was being sent. The
            // next round reads the Outbox afresh.
            setStatus([&](Status& s) {
                s.delivering = false;
                s.lastError = QString::fromUtf8(e.what());
            });
        }
    }
}
