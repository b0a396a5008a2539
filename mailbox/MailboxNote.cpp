#include "mailbox/MailboxNote.h"

namespace {

QString kilobytes(double bytes, const QLocale& locale) {
    return locale.toString(bytes / 1024, 'f', 0);
}

} // namespace

QString MailboxNote(double mailboxSize, double freeSpace, const QLocale& locale) {
    const QString lineBreak = QStringLiteral("\r\n");
    return QStringLiteral("Note: Microsoft Outlook has a 2GB mailbox limit. If this limit is "
                          "exceeded ") +
           QStringLiteral("your computer will stop respond, and your mailbox will become "
                          "unusable. Also, your drive, where the mailbox exist, may become full.") +
           lineBreak + lineBreak + QStringLiteral("The current size of your mailbox is: ") +
           kilobytes(mailboxSize, locale) + QStringLiteral(" KB. ") + lineBreak +
           QStringLiteral("The available free space on your mailbox drive is: ") +
           kilobytes(freeSpace, locale) + QStringLiteral(" KB. ") + lineBreak + lineBreak +
           lineBreak +
           QStringLiteral("Letterloom will temporary pause the execution if your mailbox exceeds "
                          "1.5GB or if the amount of free space is less than 5MB.");
}
