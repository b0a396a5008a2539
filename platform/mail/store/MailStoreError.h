#pragma once

#include <QString>

#include <stdexcept>

// Thrown by the mailbox when it cannot do what was asked.
class MailStoreError : public std::runtime_error {
public:
    enum class Cause {
        Refused, // what was asked cannot be done: an item that no longer exists, a missing folder
        Failed,  // the mailbox itself failed: busy past its wait, full, an I/O error, damage
    };
    explicit MailStoreError(const QString& message, Cause cause = Cause::Refused)
        : std::runtime_error(message.toStdString()), m_cause(cause) {}
    // A failed mailbox may take the same change later; a refused change never.
    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};
