#include "platform/mail/automation/MailSession.h"

#include "platform/mail/delivery/DeliveryWorker.h"
#include "platform/mail/delivery/PasswordSource.h"
#include "platform/mail/imap/ImapWorker.h"

#include "letter/AttachmentLimits.h"

#include <QCoreApplication>

MailSession::MailSession(std::unique_ptr<MailStore> store) : m_store(std::move(store)) {
    if (m_store)
        m_store->setAttachmentLimits(AttachmentLimits::kMaxFilesPerMail,
                                     AttachmentLimits::kMaxBytesPerMail);
}

MailSession::~MailSession() {
    // Stop the delivery thread first, so nothing calls back into a session
    // that is going away.
    m_delivery.reset();
    m_imap.reset();
    if (QCoreApplication::instance()) {
        for (const auto& window : m_windows)
            delete window.data();
    }
}

void MailSession::setDelivery(std::unique_ptr<DeliveryWorker> delivery) {
    m_delivery = std::move(delivery);
}

void MailSession::setImap(std::unique_ptr<ImapWorker> imap) {
    m_imap = std::move(imap);
}

void MailSession::changedHere(bool queued) {
    if (queued && m_delivery)
        m_delivery->wake();
    emit changed();
}

void MailSession::changedElsewhere() {
    // The delivery thread reports every mail; one signal waiting in the
    // event queue stands for all the changes made until it runs.
    if (m_changePending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_changePending = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

void MailSession::queuedElsewhere() {
    // The worker is set before any sendout begins and goes only with the
    // session, so reading it here needs no lock.
    if (m_delivery)
        m_delivery->wake();
    changedElsewhere();
}

void MailSession::adoptWindow(QObject* window) {
    m_windows.removeAll(nullptr);
    m_windows.append(window);
}

Mailbox MailSession::sender() const {
    return m_delivery ? m_delivery->account().sender() : Mailbox();
}
