#pragma once

#include "platform/mail/delivery/MailTransport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>

// What ScriptedTransport makes of each message, and the record of what it
// was handed. A test scripts outcomes by recipient, then reads back the
// messages in the order they went and what became of each. Shared by the
// test and every transport the worker makes; safe from any thread.
class TransportScript {
public:
    enum class Step {
        Accept,        // the server takes it
        RefuseForNow,  // a 4xx reply about the server or session: tried again later
        PutOff,        // a 4xx reply to this recipient alone: tried again later
        RefuseForGood, // a 5xx reply: undeliverable
        NoConnection,  // the server cannot be reached
        Hold,          // stays with the server until release(), then taken
    };

    struct Attempt {
        QString to; // the To header's addresses, separated by "; "
        QString subject;
        Step step = Step::Accept;
        QString messageId;
    };

    // The messages whose To header contains recipient meet step, with
    // the reply given (a usual one when empty); times < 0: every such message.
    void script(const QString& recipient, Step step, const QString& reply = {}, int times = -1);
    // What a message no script matches meets; Accept at first.
    void setDefault(Step step, const QString& reply = {});
    // Lets every held message through, and the ones held later too.
    void release();

    // Every message handed over, in order, with the step it met.
    QList<Attempt> attempts() const;
    // The subjects of the messages the server took, in order.
    QStringList acceptedSubjects() const;
    // Messages with the server right now, held.
    int held() const;
    // Transports made for the worker, and sessions ended by close().
    int transportsMade() const;
    int sessionsClosed() const;

    // For ScriptedTransport: plays the script for one message. A held
    // message waits until released or cancelled.
    DeliveryResult play(const Envelope& envelope, const QByteArray& message,
                        const std::atomic_bool& cancelled);
    void wakeHeld();
    void countTransport();
    void countClose();

private:
    struct Rule {
        QString recipient;
        Step step;
        QString reply;
        int times;
    };

    static DeliveryResult resultOf(Step step, const QString& reply);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<Rule> m_rules;
    Step m_defaultStep = Step::Accept;
    QString m_defaultReply;
    bool m_released = false;
    QList<Attempt> m_attempts;
    QStringList m_accepted;
    int m_held = 0;
    int m_transports = 0;
    int m_closes = 0;
};
