#include "platform/mail/imap/ImapWorker.h"

#include "platform/mail/delivery/RetrySchedule.h"
#include "platform/mail/imap/BounceCheck.h"
#include "platform/mail/imap/ImapMailboxName.h"
#include "platform/mail/imap/SentFolder.h"
#include "platform/mail/store/ImapStore.h"
#include "platform/mail/store/SentCopies.h"

#include <pthread.h>

using namespace std::chrono;

ImapWorker::ImapWorker(Setup setup, SmtpAccount account)
    : m_setup(std::move(setup)), m_account(std::move(account)) {
    if (!m_setup.retryDelay) {
        m_setup.retryDelay = [schedule = RetrySchedule()](int tries) {
            return duration_cast<milliseconds>(schedule.delayAfter(tries));
        };
    }
    Q_ASSERT(m_setup.openStore);
    m_setup.session.cancelled = &m_cancelled;
    m_status.configured = m_account.imap.isConfigured();
    m_thread = std::thread([this] { run(); });
}

ImapWorker::~ImapWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // A command under way is given up: what it was doing is done again next time.
    m_cancelled = true;
    m_wakeUp.notify_all();
    m_thread.join();
}

void ImapWorker::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

void ImapWorker::checkBounces() {
    {
        std::lock_guard lock(m_mutex);
        m_bouncesAsked = true;
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

void ImapWorker::setAccount(const SmtpAccount& account) {
    {
        std::lock_guard lock(m_mutex);
        m_account = account;
        m_status.configured = account.imap.isConfigured();
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

ImapWorker::Status ImapWorker::status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void ImapWorker::setStatus(const std::function<void(Status&)>& change) {
    {
        std::lock_guard lock(m_mutex);
        change(m_status);
    }
    if (m_setup.changed)
        m_setup.changed();
}

bool ImapWorker::waitUntil(steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    m_wakeUp.wait_until(lock, deadline, [this] { return m_stop || m_woken; });
    m_woken = false;
    return m_stop;
}

void ImapWorker::run() {
    pthread_setname_np(pthread_self(), "mail imap");
    QString error;
    const std::unique_ptr<ImapStore> store = m_setup.openStore(m_setup.storePath, &error);
    if (!store) {
        setStatus([&](Status& s) { s.problem = error; });
        while (!waitUntil(steady_clock::time_point::max())) {
        }
        return;
    }
    serve(*store);
}

void ImapWorker::serve(ImapStore& store) {
    int failedTries = 0; // of the oldest copy, in a row
    steady_clock::time_point copiesAgainAt{};
    steady_clock::time_point bouncesAt = steady_clock::now();
    for (;;) {
        SmtpAccount account;
        bool bouncesAsked = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            account = m_account;
            bouncesAsked = m_bouncesAsked;
            m_bouncesAsked = false;
        }
        int waiting = 0;
        try {
            waiting = store.sentCopies().count();
        } catch (const MailStoreError& e) {
            setStatus([&](Status& s) { s.copyError = QString::fromUtf8(e.what()); });
        }
        setStatus([&](Status& s) { s.copiesWaiting = waiting; });

        const auto now = steady_clock::now();
        if (account.imap.isConfigured()) {
            ImapSession session(account, m_setup.passwords, m_setup.session);
            if (waiting > 0 && now >= copiesAgainAt) {
                if (fileCopies(store.sentCopies(), session, failedTries > 0)) {
                    failedTries = 0;
                } else {
                    ++failedTries;
                    copiesAgainAt = steady_clock::now() + m_setup.retryDelay(failedTries);
                }
            }
            if (bouncesAsked || now >= bouncesAt) {
                setStatus([](Status& s) { s.checkingBounces = true; });
                const BounceCheck::Result result =
                    BounceCheck::run(session, store.imapState(), store.bounceMarks(),
                                     {store.doNotMail(), account.sender().comparableAddress(),
                                      account.imap.plainUnsubscribeReplies});
                setStatus([&](Status& s) {
                    s.checkingBounces = false;
                    s.lastBounceCheck = QDateTime::currentDateTimeUtc();
                    s.bouncesFound = result.bounced;
                    s.bounceError = result.errors.join(QLatin1Char(' '));
                });
                bouncesAt = steady_clock::now() + m_setup.bounceInterval;
            }
            session.close();
        } else if (bouncesAsked) {
            setStatus(
                [](Status& s) { s.bounceError = QStringLiteral("No IMAP server is set up."); });
        }

        auto deadline = bouncesAt;
        try {
            if (store.sentCopies().count() > 0 && failedTries > 0)
                deadline = std::min(deadline, copiesAgainAt);
        } catch (const MailStoreError&) {
        }
        if (!account.imap.isConfigured())
            deadline = steady_clock::time_point::max();
        if (waitUntil(deadline))
            return;
    }
}

bool ImapWorker::fileCopies(SentCopies& copies, ImapSession& session, bool retrying) {
    std::optional<QByteArray> sent;
    for (;;) {
        std::optional<SentCopy> copy;
        try {
            copy = copies.next();
        } catch (const MailStoreError& e) {
            setStatus([&](Status& s) { s.copyError = QString::fromUtf8(e.what()); });
            return false;
        }
        if (!copy)
            return true;
        QString error;
        if (!session.open()) {
            error = session.error();
        } else if (!sent && !(sent = SentFolder::find(session, &error))) {
        } else {
            // A copy tried before may have reached the server although its
            // answer was lost: it is not filed twice.
            bool there = false;
            if (retrying && !copy->messageId.isEmpty()) {
                const QByteArray id = copy->messageId.toUtf8();
                if (!id.contains('"') && !id.contains('\\') &&
                    session.command("EXAMINE " + ImapMailboxName::quoted(*sent)).ok) {
                    const ImapSession::Reply found =
                        session.command("UID SEARCH HEADER Message-ID \"<" + id + ">\"");
                    for (const QByteArray& line : found.untagged)
                        there = there || (line.toUpper().startsWith("SEARCH ") && line.size() > 7);
                }
            }
            const ImapSession::Reply appended =
                there ? ImapSession::Reply{true, "OK", {}, {}}
                      : session.append(ImapMailboxName::quoted(*sent), copy->content, "(\\Seen)");
            if (appended.ok) {
                try {
                    copies.filed(copy->id);
                } catch (const MailStoreError& e) {
                    setStatus([&](Status& s) { s.copyError = QString::fromUtf8(e.what()); });
                    return false;
                }
                int waiting = 0;
                try {
                    waiting = copies.count();
                } catch (const MailStoreError&) {
                }
                setStatus([&](Status& s) {
                    s.copiesWaiting = waiting;
                    s.copyError.clear();
                });
                retrying = false;
                continue;
            }
            error = QStringLiteral("The copy of a sent mail could not be filed in \"%1\": %2")
                        .arg(ImapMailboxName::decode(*sent), appended.text);
        }
        setStatus([&](Status& s) { s.copyError = error; });
        return false;
    }
}
