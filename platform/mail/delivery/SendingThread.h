#pragma once

#include "platform/mail/delivery/MailTransport.h"
#include "platform/mail/delivery/SmtpAccount.h"

#include <QByteArray>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Sends the messages handed to it over several connections ("lanes") at
// once, each lane on a thread of its own with its own transport, so that the
// delivery loop reads and builds the next message, and files the ones
// before, while messages are with the server. The messages wait in one
// queue, and whichever lane is free takes the next, so they start in the
// order they were handed over however the lanes' threads are scheduled. A
// lane sends one message at a time; the next goes out as soon as a lane is
// free, while the ones before went through, were refused for good or were
// put off alone. After any other temporary failure, and once stopping, no
// lane starts a further message: the waiting ones stay until the loop takes
// them back. A message once started is always sent to the end. A lane's
// thread starts when it gets its transport. A lane touches only its
// transport and the message it took.
class SendingThread {
public:
    struct Done {
        quint64 id = 0;
        int lane = 0;
        DeliveryResult result;
    };

    SendingThread() = default;
    ~SendingThread();
    SendingThread(const SendingThread&) = delete;
    SendingThread& operator=(const SendingThread&) = delete;

    // Gives a lane the transport it sends over from now on, or takes it away
    // (null). Only for a lane that sends nothing; the transport must outlive
    // the lanes or be taken away first.
    void setTransport(int lane, MailTransport* transport);
    // mime: the message as MimeMessageBuilder::build() made it. id names the
    // message in what comes back. At least one lane must have a transport.
    void push(quint64 id, Envelope envelope, QByteArray mime);
    // The outcome of a message handed over and not yet reported, in the order
    // they came back; waits while messages are with the server. Nothing when
    // none is with the server and none will start: the messages after a
    // temporary failure, or all once stopping.
    std::optional<Done> next();
    // The outcomes that came back and were not reported yet, in the order
    // they came back, without waiting: none when none is back.
    std::vector<Done> finished();
    // Takes back the messages that have not started, and ends the hold after
    // a temporary failure; gives the ids of those taken back.
    std::vector<quint64> withdraw();
    // From now on no further message starts. Safe from any thread.
    void stopTaking();
    // Gives up the messages with the server, if any (see MailTransport::cancel).
    // Safe from any thread.
    void cancelRunning();

private:
    struct Job {
        quint64 id;
        Envelope envelope;
        QByteArray mime;
    };
    struct Lane {
        MailTransport* transport = nullptr; // what the lane sends over; null: the lane rests
        bool running = false;               // a message of the lane is with the server
    };

    void run(int index);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs; // handed over, not started, in order
    std::array<Lane, SmtpAccount::kMaxConnections> m_lanes;
    std::deque<Done> m_results; // in the order the messages came back
    bool m_held = false;
    bool m_stopping = false;
    bool m_end = false;
    std::array<std::thread, SmtpAccount::kMaxConnections> m_threads;
};
