#include "platform/mail/delivery/MailTransport.h"

#include <QSet>

Envelope Envelope::of(const Letter& letter, const Mailbox& sender) {
    Envelope envelope;
    envelope.sender = sender;
    envelope.recipients.reserve(letter.to.size() + letter.cc.size() + letter.bcc.size());
    // The usual letter has one recipient: nothing to compare it with.
    if (letter.cc.isEmpty() && letter.bcc.isEmpty() && letter.to.size() == 1) {
        envelope.recipients = letter.to;
        return envelope;
    }
    QSet<QString> seen;
    for (const MailboxList* list : {&letter.to, &letter.cc, &letter.bcc}) {
        for (const Mailbox& mailbox : *list) {
            const QString key =
                (mailbox.isUsable() ? mailbox.envelopeAddress() : mailbox.address()).toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            envelope.recipients.append(mailbox);
        }
    }
    return envelope;
}
