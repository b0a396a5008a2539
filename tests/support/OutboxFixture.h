#pragma once

#include "platform/mail/delivery/SmtpAccount.h"
#include "platform/mail/store/MailStore.h"

#include "TestHome.h"

#include <QStringList>

#include <memory>

// A fresh home with a mailbox in it, the set-up every delivery test starts from.
struct OutboxFixture {
    OutboxFixture();

    // Queues count mails in the Outbox: subject "<prefix> n", to
    // readern@example.org, a short HTML letter. Gives the subjects in order.
    QStringList queue(int count, const QString& prefix = QStringLiteral("mail"));

    // An account without encryption or login, for a server on 127.0.0.1.
    static SmtpAccount account(quint16 port = 25);

    TestHome home;
    const QString path;
    std::unique_ptr<MailStore> store;
};
