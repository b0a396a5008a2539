#pragma once

#include "platform/mail/delivery/DeliveryWorker.h"

#include "OutboxFixture.h"
#include "SmtpTestServer.h"

#include <chrono>
#include <memory>

// A mailbox delivered by the real worker and SMTP transport to the SMTP test
// server, for the tests that go the whole way.
struct SmtpDelivery : OutboxFixture {
    explicit SmtpDelivery(const QStringList& serverOptions = {});

    // A worker delivering the mailbox at storePath with SmtpTransport;
    // openOutbox, when given, opens its connection to the mailbox.
    static std::unique_ptr<DeliveryWorker>
    startWorker(const QString& storePath, const SmtpAccount& account,
                std::chrono::seconds connectTimeout = std::chrono::seconds(5),
                std::chrono::milliseconds retryStep = std::chrono::milliseconds(100),
                DeliveryWorker::OutboxOpener openOutbox = {});
    // One for this mailbox and server.
    std::unique_ptr<DeliveryWorker>
    startWorker(std::chrono::seconds connectTimeout = std::chrono::seconds(5));
    // The subjects of what the server received, in order.
    QStringList receivedSubjects() const;

    SmtpTestServer server;
};
