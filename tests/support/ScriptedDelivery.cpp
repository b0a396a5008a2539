#include "ScriptedDelivery.h"

#include "ScriptedTransport.h"

std::unique_ptr<DeliveryWorker> ScriptedDelivery::startWorker(const SmtpAccount& account) {
    DeliveryWorker::Setup setup;
    setup.storePath = path;
    setup.makeTransport = [script = script](const SmtpAccount&) {
        return std::make_unique<ScriptedTransport>(script);
    };
    setup.retryDelay = [step = retryStep](int tries) {
        return step * tries;
    };
    setup.clock = [this] {
        return clock.steady();
    };
    setup.wallClock = [this] {
        return clock.wall();
    };
    setup.stopGrace = stopGrace;
    return std::make_unique<DeliveryWorker>(std::move(setup), account);
}

void ScriptedDelivery::advance(DeliveryWorker& worker, std::chrono::milliseconds by) {
    clock.advance(by);
    worker.wake();
}
