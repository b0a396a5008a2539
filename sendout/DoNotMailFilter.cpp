#include "sendout/DoNotMailFilter.h"

#include <QStringList>

DoNotMailFilter::Verdict DoNotMailFilter::apply(Letter& letter) const {
    Verdict verdict;
    for (const Mailbox& to : letter.to) {
        if (const std::optional<QString> why = m_check.listed(to)) {
            verdict.skip = true;
            verdict.reason = QStringLiteral("%1 is on the do-not-mail list (%2).")
                                 .arg(to.envelopeAddress(), *why);
            return verdict;
        }
    }
    QStringList leftOut;
    const auto keepUnlisted = [&](MailboxList& list, const QString& label) {
        MailboxList kept;
        for (const Mailbox& mailbox : list) {
            if (const std::optional<QString> why = m_check.listed(mailbox))
                leftOut << QStringLiteral("%1 %2 (%3)").arg(label, mailbox.envelopeAddress(), *why);
            else
                kept << mailbox;
        }
        list = kept;
    };
    keepUnlisted(letter.cc, QStringLiteral("Cc"));
    keepUnlisted(letter.bcc, QStringLiteral("Bcc"));
    if (!leftOut.isEmpty())
        verdict.note = QStringLiteral("Left out as on the do-not-mail list: %1")
                           .arg(leftOut.join(QStringLiteral(", ")));
    return verdict;
}
