#include "platform/mail/delivery/DeliveryLoop.h"

#include "platform/mail/delivery/DailyLimit.h"
#include "platform/mail/delivery/DeliveryControl.h"
#include "platform/mail/delivery/MimeMessageBuilder.h"
#include "platform/mail/store/LogCheckpointer.h"
#include "platform/mail/store/MailStore.h"

#include <algorithm>
#include <utility>

using namespace std::chrono;

namespace {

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
            .arg(item.subject.toHtmlEscaped(), to.toHtmlEscaped(), reply.toHtmlEscaped());
    return report;
}

// Attachments beyond this size make a message that is not built ahead.
constexpr qint64 kLargeAttachments = 8 * 1024 * 1024;

bool hasLargeAttachments(const StoredItem& item) {
    qint64 attached = 0;
    for (const QList<LetterFile>* list : {&item.attachments, &item.inlineImages})
        for (const LetterFile& attachment : *list)
            attached += attachment.size;
    return attached > kLargeAttachments;
}

// Handed over at most: one with the server on each connection, and a few
// built ahead. A crash can leave that many delivered mails unfiled.
std::size_t aheadLimit(const SmtpAccount& account) {
    return std::size_t(std::clamp(account.connections, 1, SmtpAccount::kMaxConnections) + 2);
}

milliseconds between(const QDateTime& now, const QDateTime& when) {
    return milliseconds(std::max<qint64>(0, now.msecsTo(when)));
}

} // namespace

DeliveryLoop::DeliveryLoop(const DeliveryWorker::Setup& setup, DeliveryControl& control,
                           OutboxQueue& outbox, LogCheckpointer& checkpointer)
    : m_setup(setup), m_control(control), m_outbox(outbox), m_checkpointer(checkpointer),
      m_throttle(0, setup.clock) {
    m_control.attachLanes(&m_sender);
}

DeliveryLoop::~DeliveryLoop() {
    m_control.attachLanes(nullptr);
}

void DeliveryLoop::run() {
    State state = State::Sending;
    for (;;) {
        switch (state) {
        case State::Sending:
            state = sendStep();
            break;
        case State::Held:
            state = m_control.waitUntil(m_resumeAt) ? State::Stopping : State::Sending;
            break;
        case State::Idle:
            state = (m_idleUntil ? m_control.waitUntil(*m_idleUntil) : m_control.waitForWake())
                        ? State::Stopping
                        : State::Sending;
            break;
        case State::NoAccount:
            state = m_control.waitForWake() ? State::Stopping : State::Sending;
            break;
        case State::SignInHeld:
            state = m_control.waitForWake() ? State::Stopping : resumeAfterSignIn();
            break;
        case State::CannotFile:
            state = fileAgain();
            break;
        case State::Stopping:
            stop();
            return;
        }
    }
}

// One step toward the next message: files what came back, or reads, builds
// and hands over the next item in turn.
DeliveryLoop::State DeliveryLoop::sendStep() {
    const DeliveryControl::Orders orders = m_control.orders();
    if (orders.stop)
        return State::Stopping;
    if (const std::optional<State> next = followAccount(orders))
        return *next;
    if (m_signInHeld) {
        // Nothing more goes out until the user signed in again.
        settleAll();
        return State::SignInHeld;
    }
    if (m_setup.clock() < m_heldUntil) {
        m_resumeAt = m_heldUntil;
        return State::Held;
    }
    if (m_handed.size() >= aheadLimit(orders.account)) {
        settleOne();
        return State::Sending;
    }
    std::optional<StoredItem> item;
    if (const std::optional<State> next = takeNextDue(item))
        return *next;
    if (!item)
        return nothingDue();
    if (const std::optional<State> next = waitForThrottle(orders.account))
        return *next;
    if (const std::optional<State> next = waitForNextDay(orders.account))
        return *next;
    return handOver(std::move(*item), orders);
}

// Ends the transports of an account that changed, and waits while the
// mailbox cannot be written or no account is set up.
std::optional<DeliveryLoop::State>
DeliveryLoop::followAccount(const DeliveryControl::Orders& orders) {
    if (anyTransport() && m_transportVersion != orders.accountVersion) {
        settleAll();
        dropTransports();
    }
    if (!m_unfiled.empty()) {
        // What is with the server still ends; its outcome is kept too.
        settleAll();
        return State::CannotFile;
    }
    if (!orders.account.isConfigured()) {
        settleAll();
        dropTransports();
        if (!m_unfiled.empty())
            return State::CannotFile;
        m_control.setStatus([](DeliveryStatus& s) { s.accountMissing = true; });
        return State::NoAccount;
    }
    if (m_control.status().accountMissing)
        m_control.setStatus([](DeliveryStatus& s) { s.accountMissing = false; });
    return std::nullopt;
}

// The next item in turn, passing over those handed to the lanes.
std::optional<DeliveryLoop::State> DeliveryLoop::takeNextDue(std::optional<StoredItem>& item) {
    try {
        QStringList withServer;
        for (const Handed& h : m_handed)
            withServer.append(h.item.entryId);
        item = m_outbox.nextDue(m_setup.wallClock(), withServer);
    } catch (const MailStoreError& e) {
        return holdAfter(QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

DeliveryLoop::State DeliveryLoop::nothingDue() {
    if (!m_handed.empty()) {
        // Its outcome decides what comes next (a retry, or the end).
        settleOne();
        return State::Sending;
    }
    // End the session, so the server does not time it out, and sleep until
    // the next retry or until Send wakes us.
    closeTransports();
    std::optional<QDateTime> next;
    try {
        next = m_outbox.earliestRetry(m_setup.wallClock());
    } catch (const MailStoreError&) {
        next = m_setup.wallClock().addSecs(5);
    }
    m_idleUntil.reset();
    if (next)
        m_idleUntil = m_setup.clock() + between(m_setup.wallClock(), *next);
    return State::Idle;
}

// The limit counts every message handed over, on all connections.
std::optional<DeliveryLoop::State> DeliveryLoop::waitForThrottle(const SmtpAccount& account) {
    m_throttle.setLimit(account.messagesPerMinute);
    const milliseconds wait = m_throttle.waitBeforeNext();
    if (wait <= milliseconds(0))
        return std::nullopt;
    // What was handed over goes out and is filed before the wait.
    if (!m_handed.empty()) {
        while (!m_handed.empty())
            settleOne();
        return State::Sending;
    }
    m_resumeAt = m_setup.clock() + wait;
    return State::Held;
}

std::optional<DeliveryLoop::State> DeliveryLoop::waitForNextDay(const SmtpAccount& account) {
    const auto released = [this] {
        if (m_control.status().dailyLimitUntil.isValid())
            m_control.setStatus([](DeliveryStatus& s) {
                s.dailyLimitUntil = QDateTime();
                s.dailyLimit = 0;
            });
    };
    if (account.messagesPerDay <= 0) {
        released();
        return std::nullopt;
    }
    const QDateTime now = m_setup.wallClock();
    qint64 today = 0;
    try {
        today = m_outbox.deliveredSince(account.deliveryKey(), DailyLimit::dayStart(now));
    } catch (const MailStoreError& e) {
        return holdAfter(QString::fromUtf8(e.what()));
    }
    if (today + qint64(m_handed.size()) < account.messagesPerDay) {
        released();
        return std::nullopt;
    }
    // What is with the server is filed first: some of it may come back unsent.
    if (!m_handed.empty()) {
        settleAll();
        return State::Sending;
    }
    const QDateTime nextDay = DailyLimit::nextDay(now);
    m_control.setStatus([&](DeliveryStatus& s) {
        s.dailyLimitUntil = nextDay;
        s.dailyLimit = account.messagesPerDay;
    });
    closeTransports();
    m_resumeAt = m_setup.clock() + between(now, nextDay);
    return State::Held;
}

DeliveryLoop::State DeliveryLoop::handOver(StoredItem item, const DeliveryControl::Orders& orders) {
    const SmtpAccount& account = orders.account;
    if (!makeLanes(orders)) {
        m_control.setStatus([](DeliveryStatus& s) {
            s.lastError = QStringLiteral("The mail transport could not be made.");
        });
        return State::NoAccount;
    }
    // A mail with large attachments is built only once nothing else is with
    // the server, so at most one such message is held in memory.
    if (hasLargeAttachments(item) && !m_handed.empty()) {
        settleOne();
        return State::Sending;
    }
    const Mailbox from = account.sender();
    QByteArray mime;
    if (const std::optional<State> next = build(item, from, mime))
        return *next;

    // Once stopping, nothing new goes out: the lanes take no further
    // message, and the stop takes this one back.
    if (!m_control.status().delivering)
        m_control.setStatus([](DeliveryStatus& s) { s.delivering = true; });
    m_throttle.recordSent();
    QByteArray sentCopy = account.keepsSentCopies() ? mime : QByteArray();
    m_sender.push(++m_lastId, Envelope::of(item, from), std::move(mime));
    m_handed.push_back({m_lastId, std::move(item), account, std::move(sentCopy)});
    return State::Sending;
}

bool DeliveryLoop::makeLanes(const DeliveryControl::Orders& orders) {
    if (!anyTransport())
        m_transportVersion = orders.accountVersion;
    const int lanes = std::clamp(orders.account.connections, 1, SmtpAccount::kMaxConnections);
    for (int lane = 0; lane < lanes; ++lane) {
        std::unique_ptr<MailTransport>& transport = m_transports[lane];
        if (transport)
            continue;
        transport = m_setup.makeTransport(orders.account);
        if (!transport)
            return false;
        m_sender.setTransport(lane, transport.get());
    }
    return true;
}

// Reads and builds the message while the one before is on its way. No
// date: the builder dates it now in the machine's time zone, without Qt's
// time zone lookup for every message. The content is read through this
// thread's connection, while building.
std::optional<DeliveryLoop::State> DeliveryLoop::build(const StoredItem& item, const Mailbox& from,
                                                       QByteArray& mime) {
    try {
        mime = MimeMessageBuilder::build(
            item, from,
            [this](const QString& hash, const std::function<void(QByteArrayView)>& piece) {
                m_outbox.readContent(hash, piece);
            });
    } catch (const std::exception& e) {
        return holdAfter(QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

DeliveryLoop::State DeliveryLoop::holdAfter(const QString& error) {
    settleAll();
    m_control.setStatus([&](DeliveryStatus& s) { s.lastError = error; });
    m_resumeAt = m_setup.clock() + seconds(5);
    return State::Held;
}

// A wake after the hold for a sign-in: the mail that met the refused
// sign-in is tried again at once, with whatever sign-in there is now.
DeliveryLoop::State DeliveryLoop::resumeAfterSignIn() {
    m_signInHeld = false;
    m_heldUntil = {};
    m_control.setStatus([](DeliveryStatus& s) { s.signInNeeded = false; });
    return State::Sending;
}

DeliveryLoop::State DeliveryLoop::fileAgain() {
    // A wake is no end of the wait: the mailbox is tried again on time.
    if (m_control.waitUntil(m_fileAgainAt))
        return State::Stopping;
    if (m_setup.clock() >= m_fileAgainAt)
        fileUnfiled();
    return State::Sending;
}

void DeliveryLoop::stop() {
    // A message with the server is finished and filed first, so that it is
    // not sent again at the next start. Outcomes kept while the mailbox
    // could not be written get one more try.
    const bool kept = !m_unfiled.empty();
    settleAll();
    if (kept)
        fileUnfiled();
    if (!m_unfiled.empty()) {
        // Nobody is left to show it in the mail window.
        qWarning("The mailbox could not be written: %d sent mails stay in the Outbox "
                 "and may go out once more.",
                 int(m_unfiled.size()));
    }
}

bool DeliveryLoop::settleOne() {
    std::optional<SendingThread::Done> back = m_sender.next();
    if (!back) {
        takeBack();
        return false;
    }
    // Outcomes that came back meanwhile cost no commit of their own.
    std::vector<SendingThread::Done> outcomes = m_sender.finished();
    outcomes.insert(outcomes.begin(), std::move(*back));
    // While the mailbox cannot be written, outcomes join the kept ones, to
    // be filed with them after the wait.
    const bool filingHeld = !m_unfiled.empty();
    bool wait = false;
    for (const SendingThread::Done& outcome : outcomes)
        wait = takeOutcome(outcome) || wait;
    if (filingHeld)
        return true;
    if (!fileUnfiled()) {
        takeBack();
        return true;
    }
    return wait;
}

bool DeliveryLoop::takeOutcome(const SendingThread::Done& back) {
    const auto at = std::find_if(m_handed.begin(), m_handed.end(),
                                 [&](const Handed& h) { return h.id == back.id; });
    Handed done = std::move(*at);
    m_handed.erase(at);
    const DeliveryResult& result = back.result;
    // A mail the server put off alone waits for its own later try while the
    // others go on. Trouble of the server or the session holds the queue
    // too: the next item would most likely meet the same. Items are tried
    // in turn, each with its own growing delay.
    const bool wait =
        result.outcome == DeliveryResult::Outcome::Temporary && !result.onlyThisMessage;
    if (result.signInNeeded) {
        m_signInHeld = true;
        m_control.setStatus([](DeliveryStatus& s) { s.signInNeeded = true; });
    }
    if (wait) {
        takeBack();
        if (m_transports[back.lane])
            m_transports[back.lane]->close();
        m_heldUntil = m_setup.clock() + m_setup.retryDelay(1);
    }
    m_unfiled.push_back({std::move(done.item), std::move(done.account), result, m_setup.wallClock(),
                         std::move(done.sentCopy)});
    return wait;
}

bool DeliveryLoop::settleAll() {
    takeBack();
    bool wait = false;
    while (!m_handed.empty())
        wait = settleOne() || wait;
    return wait;
}

void DeliveryLoop::takeBack() {
    for (const quint64 id : m_sender.withdraw())
        std::erase_if(m_handed, [id](const Handed& h) { return h.id == id; });
}

bool DeliveryLoop::fileUnfiled() {
    if (!m_unfiled.empty()) {
        if (const std::optional<QString> failure = fileWaiting()) {
            ++m_failedFilings;
            m_fileAgainAt = m_setup.clock() + m_setup.fileRetryDelay(m_failedFilings);
            m_control.setStatus([&](DeliveryStatus& s) {
                s.cannotFile = true;
                s.delivering = !m_handed.empty();
                s.lastError = *failure;
            });
            return false;
        }
        m_unfiled.clear();
        m_checkpointer.committed();
    }
    if (m_failedFilings > 0) {
        m_failedFilings = 0;
        m_control.setStatus([](DeliveryStatus& s) { s.cannotFile = false; });
    }
    return true;
}

std::optional<QString> DeliveryLoop::fileWaiting() {
    if (m_unfiled.size() == 1)
        return fileOutcome(m_unfiled.front());
    // Outcomes that wait together go in one transaction: all or none.
    struct Undone {};
    std::optional<QString> failure;
    try {
        m_outbox.fileTogether([&] {
            for (const Unfiled& outcome : m_unfiled) {
                failure = fileOutcome(outcome);
                if (failure)
                    throw Undone();
            }
        });
    } catch (const Undone&) {
    } catch (const MailStoreError& e) {
        failure = QString::fromUtf8(e.what());
    }
    return failure;
}

std::optional<QString> DeliveryLoop::fileOutcome(const Unfiled& outcome) {
    const StoredItem& item = outcome.item;
    const DeliveryResult& result = outcome.result;
    const bool moreWithServer = !m_handed.empty();
    try {
        switch (result.outcome) {
        case DeliveryResult::Outcome::Delivered:
            m_outbox.markDelivered(item.entryId, outcome.account.saveSentItems, outcome.at,
                                   result.serverReply, outcome.sentCopy,
                                   outcome.account.deliveryKey());
            m_control.setStatus([&](DeliveryStatus& s) {
                s.delivering = moreWithServer;
                s.lastError.clear();
            });
            break;
        case DeliveryResult::Outcome::Permanent:
            m_outbox.markUndeliverable(
                item.entryId, result.serverReply, outcome.at,
                undeliverableReport(item, result.serverReply),
                {result.refusedRecipient, outcome.account.sender().comparableAddress()});
            m_control.setStatus([&](DeliveryStatus& s) {
                s.delivering = moreWithServer;
                s.lastError = result.serverReply;
            });
            break;
        case DeliveryResult::Outcome::Temporary: {
            // A mail held for a sign-in is due again as soon as the user signed in.
            const milliseconds delay =
                result.signInNeeded ? milliseconds(0) : m_setup.retryDelay(item.attempts + 1);
            m_outbox.markDeferred(item.entryId, result.serverReply, outcome.at,
                                  outcome.at.addMSecs(delay.count()));
            m_control.setStatus([&](DeliveryStatus& s) {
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
        m_control.setStatus([&](DeliveryStatus& s) {
            s.delivering = moreWithServer;
            s.lastError = QString::fromUtf8(e.what());
        });
    }
    return std::nullopt;
}

bool DeliveryLoop::anyTransport() const {
    return std::any_of(m_transports.begin(), m_transports.end(),
                       [](const auto& t) { return t != nullptr; });
}

void DeliveryLoop::closeTransports() {
    for (auto& t : m_transports)
        if (t)
            t->close();
}

void DeliveryLoop::dropTransports() {
    for (int lane = 0; lane < SmtpAccount::kMaxConnections; ++lane) {
        if (!m_transports[lane])
            continue;
        m_sender.setTransport(lane, nullptr);
        m_transports[lane].reset();
    }
}
