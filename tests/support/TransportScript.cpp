#include "TransportScript.h"

#include "ParsedMessage.h"

using Outcome = DeliveryResult::Outcome;

void TransportScript::script(const QString& recipient, Step step, const QString& reply, int times) {
    std::lock_guard lock(m_mutex);
    m_rules.append({recipient, step, reply, times});
}

void TransportScript::setDefault(Step step, const QString& reply) {
    std::lock_guard lock(m_mutex);
    m_defaultStep = step;
    m_defaultReply = reply;
}

void TransportScript::release() {
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

QList<TransportScript::Attempt> TransportScript::attempts() const {
    std::lock_guard lock(m_mutex);
    return m_attempts;
}

QStringList TransportScript::acceptedSubjects() const {
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

int TransportScript::held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

int TransportScript::transportsMade() const {
    std::lock_guard lock(m_mutex);
    return m_transports;
}

int TransportScript::sessionsClosed() const {
    std::lock_guard lock(m_mutex);
    return m_closes;
}

void TransportScript::wakeHeld() {
    // Taking the lock orders the wake after a holder's check of its cancel flag.
    { std::lock_guard lock(m_mutex); }
    m_changed.notify_all();
}

void TransportScript::countTransport() {
    std::lock_guard lock(m_mutex);
    ++m_transports;
}

void TransportScript::countClose() {
    std::lock_guard lock(m_mutex);
    ++m_closes;
}

DeliveryResult TransportScript::resultOf(Step step, const QString& reply) {
    auto either = [&](const char* usual) {
        return reply.isEmpty() ? QString::fromLatin1(usual) : reply;
    };
    switch (step) {
    case Step::Accept:
    case Step::Hold:
        return {Outcome::Delivered, either("250 2.0.0 Ok: queued")};
    case Step::RefuseForNow:
        return {Outcome::Temporary, either("421 4.3.0 Too busy, try again later")};
    case Step::PutOff: {
        DeliveryResult result{Outcome::Temporary,
                              either("451 4.2.0 Mailbox busy, try again later")};
        result.onlyThisMessage = true;
        return result;
    }
    case Step::RefuseForGood:
        return {Outcome::Permanent, either("550 5.1.1 No such user")};
    case Step::NoConnection:
        return {Outcome::Temporary, either("Could not connect to the server.")};
    }
    return {};
}

DeliveryResult TransportScript::play(const Envelope&, const QByteArray& bytes,
                                     const std::atomic_bool& cancelled) {
    const ParsedMessage message = ParsedMessage::parse(bytes);
    const QString to = message.toAddresses.join(QLatin1String("; "));
    static const QString givenUp = QStringLiteral("Sending was given up.");
    std::unique_lock lock(m_mutex);
    if (cancelled)
        return {Outcome::Temporary, givenUp};
    Step step = m_defaultStep;
    QString reply = m_defaultReply;
    for (Rule& rule : m_rules) {
        if (rule.times != 0 && to.contains(rule.recipient)) {
            step = rule.step;
            reply = rule.reply;
            if (rule.times > 0)
                --rule.times;
            break;
        }
    }
    m_attempts.append({to, message.subject, step, message.messageId});
    if (step == Step::Hold) {
        ++m_held;
        m_changed.wait(lock, [&] { return m_released || cancelled; });
        --m_held;
        if (!m_released)
            return {Outcome::Temporary, givenUp};
    }
    DeliveryResult result = resultOf(step, reply);
    if (result.outcome == Outcome::Delivered)
        m_accepted.append(message.subject);
    return result;
}
