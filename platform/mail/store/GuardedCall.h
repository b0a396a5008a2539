#pragma once

#include "platform/mail/store/MailStoreError.h"
#include "platform/mail/store/SqliteConnection.h"

#include <QLatin1String>

// Runs work on the mailbox and turns a failure of SQLite into a
// MailStoreError (Failed) that says what could not be done and why.
template <class F> auto guarded(const char* what, F&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const SqliteError& e) {
        throw MailStoreError(QStringLiteral("%1: %2").arg(QLatin1String(what), e.what()),
                             MailStoreError::Cause::Failed);
    }
}
