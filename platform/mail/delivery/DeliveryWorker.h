#pragma once

#include "platform/mail/delivery/MailTransport.h"
#include "platform/mail/delivery/SmtpAccount.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class LogCheckpointer;
class OutboxQueue;
struct StoredItem;

// Takes the Outbox items in order on a thread of its own, with its own
// connection to the mailbox, and hands them to the mail transport. An item
// leaves the Outbox only after the server accepted it (to Sent Items, or
// deleted when the account keeps no sent items) or refused it for good (to
// Sent Items, with an "Undeliverable" report in the Inbox), so a crash can
// cause a duplicate but never a loss. A temporary failure leaves the item in
// the Outbox for a later try after a growing delay. When the trouble is the
// server's or the session's (421, a refused greeting or sender, no
// connection) it holds the whole queue for the first delay; when the server
// put off just this mail (a recipient's 451), the others go on meanwhile.
// With no account set up, items wait. When the account keeps copies in its
// IMAP Sent folder, the bytes the server took are kept with the filing.
//
// The session with the server runs on a second thread: while it sends one
// message, the worker files the one before and reads and builds the next,
// which goes out as soon as the one before went through, was refused for
// good or was put off alone. After any other temporary failure nothing
// behind the failed item goes out.
// Up to two messages more than there are connections are handed over ahead,
// so a crash can leave at most that many delivered messages unfiled (five
// with the default three connections), which go out again at the next start.
//
// When the mailbox cannot be written (busy past its wait, full, an I/O
// error), what the server made of a mail is kept in memory and recorded
// later, after a growing wait; no further mail is taken meanwhile. A mail
// the server took is never sent again because its filing failed; only when
// the program ends before the filing worked does it stay in the Outbox.
//
// Only one worker delivers from a mailbox at a time, also across processes
// (a lock beside the mailbox file). Destroying the worker stops it and waits
// for its threads; a message with the server is finished and filed first,
// or given up (and left in the Outbox) when the server has not answered
// within a few seconds.
class DeliveryWorker {
public:
    using TransportMaker = std::function<std::unique_ptr<MailTransport>(const SmtpAccount&)>;
    // The wait after the n-th failed try of an item (n from 1).
    using RetryDelay = std::function<std::chrono::milliseconds(int failedTries)>;
    // The time the holds after a temporary failure and the throttle are measured on.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The time items are due and filed at (UTC).
    using WallClock = std::function<QDateTime()>;
    // Opens the worker's own connection to the mailbox, on the worker's thread.
    using OutboxOpener =
        std::function<std::unique_ptr<OutboxQueue>(const QString& path, QString* error)>;

    struct Setup {
        QString storePath;
        TransportMaker makeTransport;
        // Default: MailStore::openOutbox. A test may open the mailbox with a
        // shorter busy wait or a size limit.
        OutboxOpener openOutbox;
        RetryDelay retryDelay; // default: RetrySchedule's delays
        // The wait after the n-th failed filing in a row; default: from 1 s,
        // doubling up to a minute.
        RetryDelay fileRetryDelay;
        // Default: the steady clock and the system time. A test moves both
        // on together and wakes the worker, to end a hold, a throttle wait or
        // an item's retry wait at once.
        Clock clock;
        WallClock wallClock;
        // How long a stop waits for the message with the server before it is given up.
        std::chrono::milliseconds stopGrace = std::chrono::seconds(5);
        // Called on the worker's thread after it changed the mailbox or its status.
        std::function<void()> changed;
    };

    struct Status {
        bool accountMissing = false;
        bool delivering = false; // a message is with the server right now
        bool cannotFile = false; // outcomes wait in memory until the mailbox can be written
        QString lastError;       // of the latest failed attempt; empty after a success
        QString problem;         // why the worker cannot run at all (mailbox, lock)
    };

    DeliveryWorker(Setup setup, SmtpAccount account);
    ~DeliveryWorker();
    DeliveryWorker(const DeliveryWorker&) = delete;
    DeliveryWorker& operator=(const DeliveryWorker&) = delete;

    // Items entered the Outbox.
    void wake();
    // Takes effect before the next message; the open connection is ended.
    void setAccount(const SmtpAccount& account);
    SmtpAccount account() const;
    Status status() const;

private:
    class SendingThread;

    // What the delivery loop does next.
    enum class LoopState {
        Sending,    // hands the next due item to the server, or files one that went
        Idle,       // nothing due: waits for the next retry or a wake
        Held,       // waits until a moment: after a temporary failure, for the throttle
                    // or after the mailbox failed
        NoAccount,  // no account set up, or no transport for it: waits for a wake
        CannotFile, // the mailbox cannot be written: keeps the outcomes, takes no mail
                    // and files them again after a growing wait
        Stopping,   // files what went out and ends
    };

    void run();
    void deliverFrom(OutboxQueue& outbox, LogCheckpointer& checkpointer);
    // Files what the server made of an item at the time given. Gives the
    // mailbox's error when it cannot be written: then nothing was filed and
    // the outcome has to be kept for a later try.
    // A delivered mail's sentCopy, when not empty, waits in the mailbox to be
    // filed in the IMAP Sent folder, recorded in the same transaction.
    std::optional<QString> fileOutcome(OutboxQueue& outbox, const StoredItem& item,
                                       const SmtpAccount& account, const DeliveryResult& result,
                                       const QDateTime& at, bool moreWithServer,
                                       const QByteArray& sentCopy);
    // Waits until the deadline (on the setup's clock), a wake or the stop;
    // true when it is time to stop.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    bool waitForWake();
    void setStatus(const std::function<void(Status&)>& change);
    void notify();

    Setup m_setup;
    mutable std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    bool m_stop = false;
    bool m_woken = false;
    SmtpAccount m_account;
    quint64 m_accountVersion = 0;
    Status m_status;
    bool m_finished = false;           // the worker's thread is done
    SendingThread* m_sender = nullptr; // the worker's sending thread while it runs
    std::thread m_thread;              // last: starts after everything above exists
};
