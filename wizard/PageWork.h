#pragma once

#include "source/ReceiverSourceSettings.h"

class frmMain;

// The work a page change delegates to the parts of the program that own it.
// A check or load answers pass or fail; when it fails it has already told the
// user why.
class PageWork {
public:
    virtual ~PageWork() = default;

    // Page 1 to 2, after the fields were found filled in.
    virtual bool LoadPreview(frmMain& wizard, const ReceiverSourceSettings& source) = 0;
    // Page 2 to 3: the e-mail column check, then the draft list.
    virtual bool EmailColumnMarked(frmMain& wizard) = 0;
    virtual bool LoadDraftList(frmMain& wizard) = 0;
    // Page 3 to 4.
    virtual bool DraftSelected(frmMain& wizard) = 0;
    // Any page to 5; never fails.
    virtual void FillMailboxNote(frmMain& wizard) = 0;
    // Finish; the wizard stays on page 5 whatever happens.
    virtual void RunSendout(frmMain& wizard, const ReceiverSourceSettings& source) = 0;
};
