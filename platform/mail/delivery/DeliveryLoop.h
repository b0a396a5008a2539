#pragma once

#include "platform/mail/delivery/DeliveryThrottle.h"
#include "platform/mail/delivery/DeliveryWorker.h"
#include "platform/mail/delivery/SendingThread.h"
#include "platform/mail/store/StoredItem.h"

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>

class DeliveryControl;
class LogCheckpointer;
class OutboxQueue;

// The delivery thread's work once it holds the mailbox: takes the Outbox
// items in turn, builds each message and hands it to the sending lanes,
// and files what the server made of it (see DeliveryWorker for the rules).
// A state machine over State; each step runs on the delivery thread, which
// alone touches the members. What it shares with other threads goes through
// the DeliveryControl and the lanes.
class DeliveryLoop {
public:
    DeliveryLoop(const DeliveryWorker::Setup& setup, DeliveryControl& control, OutboxQueue& outbox,
                 LogCheckpointer& checkpointer);
    ~DeliveryLoop();
    DeliveryLoop(const DeliveryLoop&) = delete;
    DeliveryLoop& operator=(const DeliveryLoop&) = delete;

    // Delivers until the stop; a message with the server is finished and filed first.
    void run();

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    // What the loop does next.
    enum class State {
        Sending,    // hands the next due item to the server, or files one that went
        Idle,       // nothing due: waits for the next retry or a wake
        Held,       // waits until a moment: after a temporary failure, for the throttle
                    // or after the mailbox failed
        NoAccount,  // no account set up, or no transport for it: waits for a wake
        SignInHeld, // the provider refused the sign-in: waits for a wake after a new one
        CannotFile, // the mailbox cannot be written: keeps the outcomes, takes no mail
                    // and files them again after a growing wait
        Stopping,   // files what went out and ends
    };

    // An item handed to the lanes and not filed yet, with the account it went out with.
    struct Handed {
        quint64 id;
        StoredItem item;
        SmtpAccount account;
        QByteArray sentCopy; // the bytes for the IMAP Sent folder, when kept
    };
    // What the server made of a mail that went, until it is filed. While the
    // mailbox cannot be written such a mail is still queued and due: it must
    // not be taken and sent once more.
    struct Unfiled {
        StoredItem item;
        SmtpAccount account;
        DeliveryResult result;
        QDateTime at; // when the server answered
        QByteArray sentCopy;
    };

    // The steps of the states.
    State sendStep();
    State fileAgain();
    State resumeAfterSignIn();
    void stop();

    // Parts of a Sending step; each gives the next state when the step ends there.
    std::optional<State> followAccount(const DeliveryControl::Orders& orders);
    std::optional<State> takeNextDue(std::optional<StoredItem>& item);
    State nothingDue();
    std::optional<State> waitForThrottle(const SmtpAccount& account);
    // Gives each connection of the account its lane and transport; false
    // when a transport could not be made.
    bool makeLanes(const DeliveryControl::Orders& orders);
    // Holds delivery until the next day once the account's daily limit is
    // reached, counting what the mailbox filed today and what is with the
    // server.
    std::optional<State> waitForNextDay(const SmtpAccount& account);
    MailTransport* transportFor(int lane, const DeliveryControl::Orders& orders);
    std::optional<State> build(const StoredItem& item, const Mailbox& from, QByteArray& mime);
    State handOver(StoredItem item, const DeliveryControl::Orders& orders);
    // Something went wrong before a message could be handed over: what went
    // is filed, and the loop tries again in a few seconds.
    State holdAfter(const QString& error);

    // Waits for the next message to come back and files what became of it,
    // together with the outcomes of the others back by then, in one
    // transaction; true when one has to wait for a later try or for the
    // mailbox, which holds the queue: what was handed over after it is
    // taken back.
    bool settleOne();
    // Takes what became of a message back from the lanes into the outcomes
    // to file, and follows it (a hold, a sign-in); true when it holds the queue.
    bool takeOutcome(const SendingThread::Done& back);
    // Files everything that went out; the rest goes back.
    bool settleAll();
    // The messages that have not started go back: they stay in the Outbox.
    void takeBack();
    // Files the kept outcomes; false when the mailbox cannot be written,
    // and they all wait for the next try.
    bool fileUnfiled();
    // Files every kept outcome, several in one transaction; the mailbox's
    // error when it cannot be written, and then none of them was filed.
    std::optional<QString> fileWaiting();
    // Files what the server made of an item. Gives the mailbox's error when
    // it cannot be written: then nothing was filed and the outcome has to be
    // kept for a later try. A delivered mail's sentCopy, when not empty,
    // waits in the mailbox to be filed in the IMAP Sent folder, recorded in
    // the same transaction.
    std::optional<QString> fileOutcome(const Unfiled& outcome);

    bool anyTransport() const;
    void closeTransports();
    void dropTransports();

    const DeliveryWorker::Setup& m_setup;
    DeliveryControl& m_control;
    OutboxQueue& m_outbox;
    LogCheckpointer& m_checkpointer;

    // One transport for each connection of the account, each the transport of
    // its lane, made when the first message is handed over, for the account
    // of version m_transportVersion.
    std::array<std::unique_ptr<MailTransport>, SmtpAccount::kMaxConnections> m_transports;
    quint64 m_transportVersion = 0;
    DeliveryThrottle m_throttle;
    TimePoint m_heldUntil{};   // after a temporary failure of the server or the session
    bool m_signInHeld = false; // a mail met a sign-in the provider no longer accepts

    // The items handed to the lanes and not filed yet, in the order they
    // were handed: those with the server (or just back from it) and those
    // waiting behind them.
    std::deque<Handed> m_handed;
    quint64 m_lastId = 0;

    // The outcomes not filed yet, in the order the mails went.
    std::deque<Unfiled> m_unfiled;
    int m_failedFilings = 0; // in a row
    TimePoint m_fileAgainAt{};

    // The waits a step asks for: until m_resumeAt when Held, until
    // m_idleUntil (or a wake, when not set) when Idle.
    TimePoint m_resumeAt{};
    std::optional<TimePoint> m_idleUntil;

    // Last: its lanes use the transports above, so it ends before they go.
    SendingThread m_sender;
};
