#pragma once

#include "platform/mail/store/DoNotMailEntry.h"
#include "platform/mail/store/MailStoreError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The do-not-mail lists of the mailbox, one per sender, and the key that
// makes the tokens of unsubscribe replies. An address is added once: a
// second add keeps the first entry, with its reason and time. Throws
// MailStoreError when the mailbox cannot do what was asked.
class DoNotMailList {
public:
    struct Added {
        qint64 added = 0;   // new on the list
        qint64 already = 0; // on it before
        qint64 invalid = 0; // not one usable address: left out
    };

    virtual ~DoNotMailList() = default;

    // entry.address may be written in any form that holds one usable
    // mailbox; it is kept comparable. An entry without a time is added now.
    virtual Added add(const QList<DoNotMailEntry>& entries) = 0;
    // Gives how many of the addresses (comparable) were on the list.
    virtual qint64 remove(const QString& sender, const QStringList& addresses) = 0;
    // address in any form that holds one usable mailbox.
    virtual std::optional<DoNotMailEntry> find(const QString& sender, const QString& address) = 0;
    // The sender's entries, newest first; with containing, those whose
    // address holds it (letter case ignored); at most limit of them
    // (negative: all).
    virtual QList<DoNotMailEntry> entries(const QString& sender, const QString& containing = {},
                                          qint64 limit = -1) = 0;
    virtual qint64 count(const QString& sender) = 0;
    // The key of the unsubscribe tokens (UnsubscribeToken), made at random
    // with the list and never shown.
    virtual QByteArray unsubscribeKey() = 0;
};
