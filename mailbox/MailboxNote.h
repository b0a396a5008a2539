#pragma once

#include <QLocale>
#include <QString>

// The note on the last wizard page: the mailbox limit, the two measures in
// KB with no decimals in the given regional format, and when the sendout
// pauses. A failed measure (-1) is shown like any other figure.
QString MailboxNote(double mailboxSize, double freeSpace,
                    const QLocale& locale = QLocale::system());
