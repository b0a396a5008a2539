#include "SmtpDelivery.h"

#include "platform/mail/delivery/SmtpTransport.h"

#include "ParsedMessage.h"

SmtpDelivery::SmtpDelivery(const QStringList& serverOptions) : server(serverOptions) {}

std::unique_ptr<DeliveryWorker> SmtpDelivery::startWorker(const QString& storePath,
                                                          const SmtpAccount& account,
                                                          std::chrono::seconds connectTimeout,
                                                          std::chrono::milliseconds retryStep,
                                                          DeliveryWorker::OutboxOpener openOutbox) {
    DeliveryWorker::Setup setup;
    setup.storePath = storePath;
    setup.openOutbox = std::move(openOutbox);
    setup.makeTransport = [connectTimeout](const SmtpAccount& a) {
        SmtpTransport::Timeouts timeouts;
        timeouts.connect = connectTimeout;
        return std::make_unique<SmtpTransport>(a, nullptr, timeouts);
    };
    setup.retryDelay = [retryStep](int tries) {
        return retryStep * tries;
    };
    return std::make_unique<DeliveryWorker>(std::move(setup), account);
}

std::unique_ptr<DeliveryWorker> SmtpDelivery::startWorker(std::chrono::seconds connectTimeout) {
    return startWorker(path, account(server.port()), connectTimeout);
}

QStringList SmtpDelivery::receivedSubjects() const {
    QStringList subjects;
    for (const auto& message : server.received())
        subjects << ParsedMessage::parse(message.content).subject;
    return subjects;
}
