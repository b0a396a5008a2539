#include "platform/mail/imap/ImapWorker.h"

#include "platform/mail/delivery/RetrySchedule.h"
#include "platform/mail/imap/BounceCheck.h"
#include "platform/mail/imap/ImapMailboxName.h"
#include "platform/mail/imap/SentFolder.h"
#include "platform/mail/store/ImapStore.h"
#include "platform/mail/store/SentCopies.h"

#include <QSet>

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
    // When the youngest copies have waited long enough to be looked for in Sent.
    steady_clock::time_point copiesDueAt = steady_clock::time_point::max();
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
        copiesDueAt = steady_clock::time_point::max();
        if (account.imap.isConfigured()) {
            ImapSession session(account, m_setup.passwords, m_setup.session);
            if (waiting > 0 && now >= copiesAgainAt) {
                if (fileCopies(store.sentCopies(), session, &copiesDueAt)) {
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

        auto deadline = std::min(bouncesAt, copiesDueAt);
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

bool ImapWorker::fileCopies(SentCopies& copies, ImapSession& session,
                            steady_clock::time_point* notBefore) {
    std::optional<QByteArray> sent;
    for (;;) {
        // The oldest copies that waited long enough, in a batch.
        QList<SentCopy> batch;
        try {
            qint64 after = 0;
            while (batch.size() < kSentCopyBatch) {
                std::optional<SentCopy> copy = copies.next(after);
                if (!copy)
                    break;
                const qint64 waited = copy->delivered.isValid()
                                          ? copy->delivered.msecsTo(QDateTime::currentDateTimeUtc())
                                          : m_setup.sentCopyWait.count();
                if (waited < m_setup.sentCopyWait.count()) {
                    // The provider may still be filing its own copy.
                    *notBefore = steady_clock::now() + milliseconds(m_setup.sentCopyWait.count() -
                                                                    std::max<qint64>(0, waited));
                    break;
                }
                after = copy->id;
                batch.append(std::move(*copy));
            }
        } catch (const MailStoreError& e) {
            setStatus([&](Status& s) { s.copyError = QString::fromUtf8(e.what()); });
            return false;
        }
        if (batch.isEmpty())
            return true;
        QString error;
        if (!session.open()) {
            error = session.error();
        } else if (!sent && !(sent = SentFolder::find(session, &error))) {
        } else if (!fileBatch(copies, session, *sent, batch, &error)) {
        } else {
            continue;
        }
        setStatus([&](Status& s) { s.copyError = error; });
        return false;
    }
}

bool ImapWorker::fileBatch(SentCopies& copies, ImapSession& session, const QByteArray& sent,
                           const QList<SentCopy>& batch, QString* error) {
    // Some providers file mail sent over SMTP in Sent themselves, and a copy
    // tried before may have reached the server although its answer was
    // lost: a copy whose Message-ID is there already is not filed again.
    QList<QByteArray> ids;
    for (const SentCopy& copy : batch)
        ids.append(copy.messageId.toUtf8());
    const std::optional<QSet<QByteArray>> held =
        SentFolder::heldMessageIds(session, sent, ids, error);
    if (!held)
        return false;
    for (const SentCopy& copy : batch) {
        if (!held->contains(copy.messageId.toUtf8())) {
            const ImapSession::Reply appended =
                session.append(ImapMailboxName::quoted(sent), copy.content, "(\\Seen)");
            if (!appended.ok) {
                *error = QStringLiteral("The copy of a sent mail could not be filed in \"%1\": %2")
                             .arg(ImapMailboxName::decode(sent), appended.text);
                return false;
            }
        }
        int waiting = 0;
        try {
            copies.filed(copy.id);
            waiting = copies.count();
        } catch (const MailStoreError& e) {
            *error = QString::fromUtf8(e.what());
            return false;
        }
        setStatus([&](Status& s) {
            s.copiesWaiting = waiting;
            s.copyError.clear();
        });
    }
    return true;
}
