#pragma once

#include "letter/DoNotMailCheck.h"
#include "letter/Letter.h"

#include <QString>

// Keeps a row's letter away from the addresses on the sender's do-not-mail
// list: a row whose To is on it makes no mail, and copy and blind-copy
// addresses on it are left out of the mail, which says which.
class DoNotMailFilter {
public:
    struct Verdict {
        bool skip = false;
        QString reason; // why the row makes no mail
        QString note;   // which copies were left out; empty when none
    };

    explicit DoNotMailFilter(const DoNotMailCheck& check) : m_check(check) {}

    // Leaves the listed Cc and Bcc addresses out of the letter, unless its To
    // is listed, when the letter is left as it was.
    Verdict apply(Letter& letter) const;

private:
    const DoNotMailCheck& m_check;
};
