#include "wizard/DraftListStep.h"

#include "app/globals/modGlobals.h"
#include "mail/DraftEditor.h"
#include "mail/DraftListLoader.h"
#include "mail/Outlook.h"
#include "mail/SampleDraft.h"
#include "platform/dialogs/MessageBox.h"
#include "wizard/DescribePage.h"
#include "wizard/DraftPage.h"
#include "wizard/OutlookMessages.h"
#include "wizard/PreviewList.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"

bool LoadDraftListStep(frmMain& wizard) {
    BusyScope busy(OutlookMessages::kCommunicating);
    if (LoadDrafts(gOutlook.get(), wizard.draftPage->Drafts()))
        return true;
    MessageBox::critical(&wizard, OutlookMessages::kCommunicationError);
    return false;
}

bool DraftSelectedStep(frmMain& wizard) {
    if (!wizard.draftPage->Drafts().Text().isEmpty())
        return true;
    MessageBox::critical(&wizard, QStringLiteral("You must select a draft to continue!"));
    return false;
}

void CreateSampleDraftStep(frmMain& wizard) {
    {
        BusyScope busy(OutlookMessages::kCommunicating);
        const QString firstColumn = PreviewList::ColumnName(*wizard.describePage->lstRDData, 1);
        if (!SampleDraft::Create(gOutlook.get(), firstColumn)) {
            MessageBox::critical(&wizard, OutlookMessages::kCommunicationError);
            return;
        }
    }
    // Next from the page before reloads the list exactly as the user's Next does.
    const WizardPage current = wizard.intCurrentPage();
    wizard.setIntCurrentPage(WizardPage(current - 1));
    wizard.ShowPage(WizardPage(wizard.intCurrentPage() + 1));
    // When the reload failed the page in front did not change, and neither
    // may the page the wizard believes it is on.
    if (wizard.intCurrentPage() != current)
        wizard.setIntCurrentPage(current);
}

void EditDraftStep(frmMain& wizard) {
    BusyScope busy(OutlookMessages::kCommunicating);
    const DraftEditor::Outcome outcome =
        DraftEditor::Edit(gOutlook.get(), wizard.draftPage->SelectedEntryId(), [&busy] {
            busy.SetCaption(QStringLiteral("Edit your draft, then close it to resume the wizard."));
            busy.Refresh();
        });
    switch (outcome) {
    case DraftEditor::Outcome::Closed:
        break;
    case DraftEditor::Outcome::Missing:
        MessageBox::critical(
            &wizard,
            QStringLiteral("It seem like the draft that you've selected does not longer exist!"));
        break;
    case DraftEditor::Outcome::Failed:
        MessageBox::critical(&wizard, OutlookMessages::kCommunicationError);
        break;
    }
}
