#pragma once

class BounceMarks;
class DoNotMailList;
class ImapFolderState;
class SentCopies;

// The mailbox as the IMAP worker uses it on its own connection: the copies
// waiting for the Sent folder, how far each folder was looked through, and
// the marking of bounces, and the do-not-mail list.
class ImapStore {
public:
    virtual ~ImapStore() = default;

    virtual SentCopies& sentCopies() = 0;
    virtual ImapFolderState& imapState() = 0;
    virtual BounceMarks& bounceMarks() = 0;
    // Where unsubscribe replies add their senders; none where the mailbox
    // keeps no list.
    virtual DoNotMailList* doNotMail() { return nullptr; }
};
