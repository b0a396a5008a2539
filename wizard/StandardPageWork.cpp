#include "wizard/StandardPageWork.h"

#include "mailbox/FileMailboxMeasures.h"
#include "mailbox/MailboxNote.h"
#include "wizard/StartPage.h"
#include "wizard/frmMain.h"

#include <QLabel>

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

void StandardPageWork::FillMailboxNote(frmMain& wizard) {
    const FileMailboxMeasures measures;
    const double size = measures.GetMailboxSize();
    const double freeSpace = measures.GetMailboxFreeSpace();
    wizard.startPage->lblSSNote->setText(MailboxNote(size, freeSpace));
}

void StandardPageWork::RunSendout(frmMain&, const ExpandedSeparators&) {}
