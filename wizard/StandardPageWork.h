#pragma once

#include "wizard/PageWork.h"

// The program's own page work, wired to the real previews, draft list,
// mailbox note and sendout.
class StandardPageWork : public PageWork {
public:
    bool LoadPreview(frmMain& wizard, const ReceiverSourceSettings& source) override;
    bool EmailColumnMarked(frmMain& wizard) override;
    bool LoadDraftList(frmMain& wizard) override;
    bool DraftSelected(frmMain& wizard) override;
    void FillMailboxNote(frmMain& wizard) override;
    void RunSendout(frmMain& wizard, const ReceiverSourceSettings& source) override;
};
