#pragma once

class BounceMarks;
class ImapFolderState;
class SentCopies;

// The mailbox as the IMAP worker uses it on its own connection: the copies
// waiting for the Sent folder, how far each folder was looked through, and
// the marking of bounces.
class ImapStore {
public:
    virtual ~ImapStore() = default;

    virtual SentCopies& sentCopies() = 0;
    virtual ImapFolderState& imapState() = 0;
    virtual BounceMarks& bounceMarks() = 0;
};
