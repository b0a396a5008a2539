#pragma once

#include "platform/mail/delivery/SmtpAccount.h"
#include "platform/mail/imap/ImapSession.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class ImapStore;
class PasswordSource;
class SentCopies;
struct SentCopy;

// The user's IMAP account, served on a thread of its own with its own
// connection to the mailbox. Files the copies of delivered mail in the
// account's Sent folder in the order they were delivered, each exactly as it
// went to the SMTP server and marked \Seen, unless the folder holds its
// Message-ID already (the provider filed it); a copy leaves the mailbox only
// once the server took it. When that fails (a refusal, a lost connection)
// the copies wait and are tried again after a growing wait, also after a
// restart; the SMTP delivery never waits for them. Looks for bounces every
// few minutes, and when asked (see BounceCheck). Without an IMAP server set
// up it does nothing. Destroying the worker stops it and waits for its thread.
class ImapWorker {
public:
    using RetryDelay = std::function<std::chrono::milliseconds(int failedTries)>;
    // Opens the worker's own connection to the mailbox, on the worker's
    // thread; null with the reason in error when it cannot.
    using StoreOpener =
        std::function<std::unique_ptr<ImapStore>(const QString& path, QString* error)>;

    struct Setup {
        QString storePath;
        StoreOpener openStore; // required; the program's is MailStore::open
        std::shared_ptr<PasswordSource> passwords;
        ImapSession::Options session;
        RetryDelay retryDelay; // default: RetrySchedule's delays
        std::chrono::milliseconds bounceInterval = std::chrono::minutes(5);
        // How long a delivered mail waits before its copy is looked for in
        // Sent and filed: some providers file mail sent over SMTP there
        // themselves, a moment after they took it. Default: no wait; the
        // program waits kSentCopyWait.
        std::chrono::milliseconds sentCopyWait{0};
        // Called on the worker's thread after the mailbox or the status changed.
        std::function<void()> changed;
    };

    struct Status {
        bool configured = false; // an IMAP server is set up
        int copiesWaiting = 0;   // for the Sent folder
        QString copyError;       // of the latest failed try; empty after a success
        bool checkingBounces = false;
        QDateTime lastBounceCheck; // UTC; invalid before the first
        int bouncesFound = 0;      // rows turned bounced by the latest check
        QString bounceError;       // of the latest check
        QString problem;           // why the worker cannot run at all
    };

    static constexpr std::chrono::seconds kSentCopyWait{30};
    // Copies looked for in Sent with one search.
    static constexpr int kSentCopyBatch = 20;

    ImapWorker(Setup setup, SmtpAccount account);
    ~ImapWorker();
    ImapWorker(const ImapWorker&) = delete;
    ImapWorker& operator=(const ImapWorker&) = delete;

    // Copies may wait for the Sent folder.
    void wake();
    // Looks for bounces now.
    void checkBounces();
    void setAccount(const SmtpAccount& account);
    Status status() const;

private:
    void run();
    void serve(ImapStore& store);
    // Files the waiting copies in order, in batches; false when one could
    // not be filed. Copies younger than the wait stay, and notBefore says
    // when the oldest of them is due.
    bool fileCopies(SentCopies& copies, ImapSession& session,
                    std::chrono::steady_clock::time_point* notBefore);
    // Files a batch: looks its Message-IDs up in Sent, appends the others.
    bool fileBatch(SentCopies& copies, ImapSession& session, const QByteArray& sent,
                   const QList<SentCopy>& batch, QString* error);
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    void setStatus(const std::function<void(Status&)>& change);

    Setup m_setup;
    mutable std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    bool m_stop = false;
    bool m_woken = false;
    bool m_bouncesAsked = false;
    SmtpAccount m_account;
    Status m_status;
    std::atomic_bool m_cancelled{false};
    std::thread m_thread; // last: starts after everything above exists
};
