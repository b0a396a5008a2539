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
    setup.fileRetryDelay = [step = retryStep](int tries) {
        return step * tries;
    };
    if (tuneOutbox) {
        setup.openOutbox = [tune = tuneOutbox](const QString& path,
                                               QString* error) -> std::unique_ptr<OutboxQueue> {
            std::unique_ptr<MailStore> store = MailStore::open(path, error);
            if (store) {
                store->syncEachCommit(false);
                tune(*store);
            }
            return store;
        };
    }
    setup.clock = [this] {
        return clock.steady();
    };
    setup.wallClock = [this] {
        return clock.wall();
    };
    setup.stopGrace = stopGrace;
    setup.changed = changed;
    return std::make_unique<DeliveryWorker>(std::move(setup), account);
}

void ScriptedDelivery::advance(DeliveryWorker& worker, std::chrono::milliseconds by) {
    clock.advance(by);
    worker.wake();
}
