#pragma once

#include "platform/mail/delivery/DeliveryControl.h"
#include "platform/mail/delivery/DeliveryStatus.h"
#include "platform/mail/delivery/MailTransport.h"
#include "platform/mail/delivery/SmtpAccount.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class OutboxQueue;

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

    using Status = DeliveryStatus;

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
    // The delivery thread: takes the mailbox's delivery lock, opens its own
    // connection to the mailbox and runs the delivery loop on it.
    void run();
    // The setup with every default filled in.
    static Setup withDefaults(Setup setup);

    Setup m_setup;
    DeliveryControl m_control;
    std::thread m_thread; // last: starts after everything above exists
};
