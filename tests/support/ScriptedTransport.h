#pragma once

#include "platform/mail/delivery/MailTransport.h"

#include "TransportScript.h"

#include <atomic>
#include <memory>

// A mail transport for the delivery worker's tests: plays its script instead
// of talking to a server, at once and without a network. It takes the built
// messages the worker hands to any transport.
class ScriptedTransport : public MailTransport {
public:
    explicit ScriptedTransport(std::shared_ptr<TransportScript> script);

    DeliveryResult deliver(const Envelope& envelope, const QByteArray& mime) override;
    void close() override;
    void cancel() override;

private:
    std::shared_ptr<TransportScript> m_script;
    std::atomic_bool m_cancelled{false};
};
