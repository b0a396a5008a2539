#pragma once

// Delivers the Outbox of a mailbox through the program's own delivery worker
// and SMTP transport, as the running program does, and times it.

#include "letter/Outlook.h"
#include "platform/mail/delivery/DeliveryWorker.h"
#include "platform/mail/delivery/SmtpTransport.h"
#include "platform/mail/store/MailStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <unistd.h>

#include <cstdio>

namespace bench {

inline SmtpAccount sinkAccount(quint16 port) {
    SmtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = port;
    account.security = SmtpAccount::Security::None;
    account.senderAddress = QStringLiteral("sender@example.org");
    account.senderName = QStringLiteral("Bench Sender");
    // One connection, as smtp-source -s 1 of the loopback comparison.
    account.connections = 1;
    return account;
}

// CPU time so far of this process's thread with the given name, in
// microseconds (the kernel's scheduler account), or -1 when there is none.
inline double namedThreadCpuMicros(const QByteArray& name) {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!schedstat.open(QIODevice::ReadOnly))
            return -1;
        return schedstat.readAll().split(' ').value(0).toDouble() / 1e3;
    }
    return -1;
}

// CPU per delivered message of the delivery worker's two threads.
struct DeliveryCpu {
    double deliveryThread = 0; // read, build, file
    double sendingThread = 0;  // the SMTP session
};

// Makes the mailbox at storePath with `count` copies of message in its Outbox.
inline void fillOutbox(const QString& storePath, const Letter& letter, int count) {
    auto store = MailStore::open(storePath);
    for (int i = 0; i < count; ++i) {
        StoredItem item;
        item.to = letter.to;
        item.subject = letter.subject;
        item.htmlBody = letter.htmlBody;
        store->items().saveAndMove(item, outlook::olFolderOutbox);
    }
}

// Starts a delivery worker on the mailbox and waits until its Outbox is
// empty; gives the messages per second, or 0 when a delivery failed.
inline double deliverOutbox(const QString& storePath, const SmtpAccount& account,
                            DeliveryCpu* cpu = nullptr) {
    auto watcher = MailStore::open(storePath);
    const int queued = watcher->items().count(outlook::olFolderOutbox);
    QElapsedTimer timer;
    timer.start();
    DeliveryWorker::Setup setup;
    setup.storePath = storePath;
    setup.makeTransport = [](const SmtpAccount& a) {
        return std::make_unique<SmtpTransport>(a, nullptr);
    };
    DeliveryWorker worker(std::move(setup), account);
    // Looks at the first Outbox item only: counting a long Outbox every few
    // milliseconds would take a core away from the delivery.
    while (watcher->items().itemAt(outlook::olFolderOutbox, 0)) {
        const DeliveryWorker::Status status = worker.status();
        if (!status.lastError.isEmpty() || !status.problem.isEmpty()) {
            std::fprintf(stderr, "delivery failed: %s%s\n", qPrintable(status.lastError),
                         qPrintable(status.problem));
            return 0;
        }
        ::usleep(10000);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (cpu) {
        cpu->deliveryThread = namedThreadCpuMicros("mail delivery") / queued;
        cpu->sendingThread = namedThreadCpuMicros("mail sending") / queued;
    }
    return queued / seconds;
}

} // namespace bench
