#pragma once

#include "platform/mail/store/MailStore.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

class DeliveryWorker;
class ImapWorker;
class PasswordSource;

// What the mail component's objects share while any of them lives: the
// mailbox connection of the user-interface thread, the delivery worker and
// the mail window. Lives on the user-interface thread.
class MailSession : public QObject {
    Q_OBJECT

public:
    explicit MailSession(std::unique_ptr<MailStore> store);
    ~MailSession() override;

    MailStore& store() { return *m_store; }

    // The delivery worker, when delivery runs; Send wakes it.
    void setDelivery(std::unique_ptr<DeliveryWorker> delivery);
    DeliveryWorker* delivery() const { return m_delivery.get(); }
    // The From of the mail the user sends: the delivery account's sender;
    // none while delivery does not run.
    Mailbox sender() const;
    // The worker of the user's IMAP account (sent copies, bounces), when
    // delivery runs. Set before the delivery, which wakes it for each copy.
    void setImap(std::unique_ptr<ImapWorker> imap);
    ImapWorker* imap() const { return m_imap.get(); }
    // Where the account's password is found; the account dialog adds to it.
    const std::shared_ptr<PasswordSource>& passwords() const { return m_passwords; }
    void setPasswords(std::shared_ptr<PasswordSource> passwords) {
        m_passwords = std::move(passwords);
    }

    // After a change made on this thread; queued: items entered the Outbox.
    void changedHere(bool queued = false);
    // Safe from any thread: the mailbox changed elsewhere.
    void changedElsewhere();
    // Safe from any thread: items entered the Outbox through another
    // connection (a sendout's own); the delivery is woken.
    void queuedElsewhere();

    // Keeps a window of the component, so it closes when the session ends.
    // Held as QObject, so the session needs no widgets of its own.
    void adoptWindow(QObject* window);
    template <class W> W* window() const {
        for (const auto& window : m_windows)
            if (auto* found = qobject_cast<W*>(window.data()))
                return found;
        return nullptr;
    }

signals:
    void changed();

private:
    std::unique_ptr<MailStore> m_store;
    std::shared_ptr<PasswordSource> m_passwords;
    std::unique_ptr<ImapWorker> m_imap;
    std::unique_ptr<DeliveryWorker> m_delivery;
    QList<QPointer<QObject>> m_windows;
    std::atomic_bool m_changePending{false};
};
