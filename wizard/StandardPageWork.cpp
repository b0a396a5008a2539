#include "wizard/StandardPageWork.h"

#include "describe/PreviewList.h"
#include "platform/dialogs/MessageBox.h"
#include "wizard/DescribePage.h"
#include "wizard/SourcePage.h"
#include "wizard/TextPreviewStep.h"
#include "wizard/frmMain.h"

#include <QRadioButton>

// Steps whose owners are not built yet pass, so the wizard can be walked.

bool StandardPageWork::LoadPreview(frmMain& wizard, const ExpandedSeparators& separators) {
    if (wizard.sourcePage->optDSODBC->isChecked()) {
        // The data source preview plugs in here.
        return true;
    }
    return LoadTextPreviewStep(wizard, separators);
}

bool StandardPageWork::EmailColumnMarked(frmMain& wizard) {
    if (PreviewList::EMailColumn(*wizard.describePage->lstRDData) != 0)
        return true;
    MessageBox::critical(
        &wizard,
        QStringLiteral("You must mark one of the columns as the source for email addresses!"));
    return false;
}

bool StandardPageWork::LoadDraftList(frmMain&) {
    return true;
}

bool StandardPageWork::DraftSelected(frmMain&) {
    return true;
}

void StandardPageWork::FillMailboxNote(frmMain&) {}

void StandardPageWork::RunSendout(frmMain&, const ExpandedSeparators&) {}
