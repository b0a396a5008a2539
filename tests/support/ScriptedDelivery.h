#pragma once

#include "platform/mail/delivery/DeliveryWorker.h"

#include "ManualClock.h"
#include "OutboxFixture.h"
#include "TransportScript.h"

#include <chrono>
#include <functional>
#include <memory>

// A mailbox delivered by the real worker through ScriptedTransport, on a
// clock that stands still: holds, throttle waits and retries end only when
// the test moves the clock on with advance().
struct ScriptedDelivery : OutboxFixture {
    // The wait after the n-th failed try, or the n-th failed filing, is n times this.
    std::chrono::milliseconds retryStep = std::chrono::minutes(1);
    std::chrono::milliseconds stopGrace = std::chrono::seconds(5);
    // Applied to the worker's own connection when it opens the mailbox, on
    // the worker's thread (a shorter busy wait, a size limit).
    std::function<void(MailStore&)> tuneOutbox;
    // Called on the worker's thread after it changed the mailbox (a mail
    // session's changedElsewhere, for windows that follow the delivery).
    std::function<void()> changed;

    std::unique_ptr<DeliveryWorker>
    startWorker(const SmtpAccount& account = OutboxFixture::account());
    // Moves the clock on and wakes the worker to look at it.
    void advance(DeliveryWorker& worker, std::chrono::milliseconds by);

    std::shared_ptr<TransportScript> script = std::make_shared<TransportScript>();
    ManualClock clock;
};
