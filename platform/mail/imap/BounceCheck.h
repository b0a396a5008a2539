#pragma once

#include <QString>
#include <QStringList>

class ImapSession;
class MailStore;

// Looks through the Inbox and the account's bounce folder for delivery
// status notifications of mail the program sent, and turns the rows of those
// mails "bounced" with the reason. Reads only what it needs: the search runs
// on the server, and of a candidate only its header and the start of the
// report's parts are fetched (BODY.PEEK, so no mail is marked read), never a
// whole message. What was looked at is remembered by UID and UIDVALIDITY, so
// a message is read once. Mail is never changed or deleted; a report about a
// mail of the program is moved to the account's report folder when one is
// set and the server can move (MOVE).
class BounceCheck {
public:
    // The most read of one header block or part.
    static constexpr int kPartLimit = 32 * 1024;

    struct Result {
        int examined = 0; // candidates read
        int bounced = 0;  // rows that turned bounced
        QStringList errors;
    };

    static Result run(ImapSession& session, MailStore& store);
};
