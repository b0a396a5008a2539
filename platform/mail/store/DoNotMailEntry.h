#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// One address on a sender's do-not-mail list: no later sendout from that
// sender mails it unless told to. Both addresses are kept as
// Mailbox::comparableAddress gives them (the sender's empty while no
// account is set up).
struct DoNotMailEntry {
    enum class Reason {
        Bounced,      // a bounce report said it failed for good (5.x.x)
        Refused,      // the server refused it with a 5xx
        Unsubscribed, // its owner replied to unsubscribe
        Added,        // added by hand
        Imported,     // taken from a file
    };

    QString sender;
    QString address;
    Reason reason = Reason::Added;
    QString detail; // the server's words, or where it came from
    QDateTime added;
    // The sendout and its row that put it there; 0 for none.
    qint64 sendout = 0;
    qint64 row = 0;

    // The reason as stored: short, stable words.
    static QString reasonName(Reason reason);
    static std::optional<Reason> reasonFromName(const QString& name);
    // The reason as the windows, the files and the record of a skipped row tell it.
    static QString reasonText(Reason reason);
    // The comparable address of a text that holds exactly one usable mailbox
    // ("ann@example.org" or "Ann <ann@example.org>"); empty otherwise.
    static QString comparable(const QString& text);
};
