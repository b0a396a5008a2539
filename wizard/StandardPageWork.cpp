#include "wizard/StandardPageWork.h"

#include "wizard/frmMain.h"

// Steps whose owners are not built yet pass, so the wizard can be walked.

bool StandardPageWork::LoadPreview(frmMain&, const ExpandedSeparators&) {
    return true;
}

bool StandardPageWork::EmailColumnMarked(frmMain&) {
    return true;
}

bool StandardPageWork::LoadDraftList(frmMain&) {
    return true;
}

bool StandardPageWork::DraftSelected(frmMain&) {
    return true;
}

void StandardPageWork::FillMailboxNote(frmMain&) {}

void StandardPageWork::RunSendout(frmMain&, const ExpandedSeparators&) {}
