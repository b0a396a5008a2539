#pragma once

#include "letter/Outlook.h"
#include "platform/mail/store/MailStoreError.h"

// Runs work and turns a failure of the mailbox into outlook::Error, the one
// failure the program's callers catch.
template <class F> auto asOutlookCall(F&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const MailStoreError& e) {
        throw outlook::Error(e.what());
    }
}
