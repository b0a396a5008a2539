#pragma once

#include "platform/mail/MailStore.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

// What the mail component's objects share while any of them lives: the
// mailbox connection of the user-interface thread, the delivery worker and
// the mail window. Lives on the user-interface thread.
class MailSession : public QObject {
    Q_OBJECT

public:
    explicit MailSession(std::unique_ptr<MailStore> store);
    ~MailSession() override;

    MailStore& store() { return *m_store; }

    // Starts delivery. The delivery object runs on its own thread and calls
    // notify from there; wake tells it that items entered the Outbox.
    struct Delivery {
        virtual ~Delivery() = default;
        virtual void wake() = 0;
    };
    void setDelivery(std::unique_ptr<Delivery> delivery);
    Delivery* delivery() const { return m_delivery.get(); }

    // After a change made on this thread; queued: items entered the Outbox.
    void changedHere(bool queued = false);
    // Safe from any thread: the mailbox changed elsewhere.
    void changedElsewhere();

    // Keeps a window of the component, so it closes when the session ends.
    void adoptWindow(QWidget* window);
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
    std::unique_ptr<Delivery> m_delivery;
    QList<QPointer<QWidget>> m_windows;
};
