#include "platform/mail/delivery/DeliveryWorker.h"

#include "platform/mail/delivery/DeliveryLoop.h"
#include "platform/mail/delivery/RetrySchedule.h"
#include "platform/mail/store/LogCheckpointer.h"
#include "platform/mail/store/MailStore.h"

#include <QFile>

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

} // namespace

DeliveryWorker::DeliveryWorker(Setup setup, SmtpAccount account)
    : m_setup(withDefaults(std::move(setup))),
      m_control(std::move(account), m_setup.clock, m_setup.changed) {
    m_thread = std::thread([this] { run(); });
}

DeliveryWorker::Setup DeliveryWorker::withDefaults(Setup setup) {
    if (!setup.retryDelay) {
        setup.retryDelay = [schedule = RetrySchedule()](int tries) {
            return duration_cast<milliseconds>(schedule.delayAfter(tries));
        };
    }
    if (!setup.fileRetryDelay) {
        // Shorter than the server's: a busy mailbox is mostly free again in
        // seconds, and nothing goes out until the filing worked.
        setup.fileRetryDelay = [schedule = RetrySchedule(seconds(1), minutes(1))](int tries) {
            return duration_cast<milliseconds>(schedule.delayAfter(tries));
        };
    }
    if (!setup.openOutbox)
        setup.openOutbox = [](const QString& path, QString* error) {
            return MailStore::openOutbox(path, error);
        };
    if (!setup.clock)
        setup.clock = &steady_clock::now;
    if (!setup.wallClock)
        setup.wallClock = &QDateTime::currentDateTimeUtc;
    return setup;
}

DeliveryWorker::~DeliveryWorker() {
    m_control.stop(m_setup.stopGrace);
    m_thread.join();
}

void DeliveryWorker::wake() {
    m_control.wake();
}

void DeliveryWorker::setAccount(const SmtpAccount& account) {
    m_control.setAccount(account);
}

SmtpAccount DeliveryWorker::account() const {
    return m_control.account();
}

DeliveryWorker::Status DeliveryWorker::status() const {
    return m_control.status();
}

void DeliveryWorker::run() {
    // Named so that it can be told apart in top, gdb and profiles.
    pthread_setname_np(pthread_self(), "mail delivery");
    struct Finished {
        DeliveryControl& control;
        ~Finished() { control.finished(); }
    } finished{m_control};
    DeliveryLock deliveryLock(m_setup.storePath);
    while (!deliveryLock.tryTake()) {
        if (!deliveryLock.usable()) {
            m_control.setStatus([](DeliveryStatus& s) {
                s.problem = QStringLiteral("The mailbox cannot be locked.");
            });
            m_control.waitForWake();
            return;
        }
        // Another copy of the program delivers from this mailbox; take over
        // when it ends.
        m_control.setStatus([](DeliveryStatus& s) {
            s.problem = QStringLiteral("Another running copy of the program delivers the mail.");
        });
        if (m_control.waitUntil(m_setup.clock() + seconds(2)))
            return;
    }
    QString error;
    const std::unique_ptr<OutboxQueue> outbox = m_setup.openOutbox(m_setup.storePath, &error);
    if (!outbox) {
        m_control.setStatus([&](DeliveryStatus& s) { s.problem = error; });
        while (!m_control.waitForWake()) {
        }
        return;
    }
    LogCheckpointer checkpointer(m_setup.storePath);
    m_control.setStatus([](DeliveryStatus& s) { s.problem.clear(); });
    DeliveryLoop(m_setup, m_control, *outbox, checkpointer).run();
}
