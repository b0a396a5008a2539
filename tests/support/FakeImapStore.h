#pragma once

#include "platform/mail/store/ImapStore.h"

#include "FakeBounceMarks.h"
#include "FakeImapFolderState.h"
#include "FakeSentCopies.h"

#include <memory>

// The mailbox as the IMAP worker uses it, in memory. A copy shares the
// parts, as every connection to one file sees the same mailbox: the test
// keeps one and hands the worker another.
struct FakeImapStore : ImapStore {
    SentCopies& sentCopies() override { return *copies; }
    ImapFolderState& imapState() override { return *folders; }
    BounceMarks& bounceMarks() override { return *bounces; }

    std::shared_ptr<FakeSentCopies> copies = std::make_shared<FakeSentCopies>();
    std::shared_ptr<FakeImapFolderState> folders = std::make_shared<FakeImapFolderState>();
    std::shared_ptr<FakeBounceMarks> bounces = std::make_shared<FakeBounceMarks>();
};
