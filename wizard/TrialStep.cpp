#include "wizard/TrialStep.h"

#include "app/globals/modGlobals.h"
#include "mail/Outlook.h"
#include "platform/dialogs/MessageBox.h"
#include "wizard/DescribePage.h"
#include "wizard/DraftPage.h"
#include "wizard/OutlookMessages.h"
#include "wizard/PreviewList.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"

void ShowTrialItemStep(frmMain& wizard, const TrialSendout::UniformDraw& draw) {
    TrialSendout::Request request;
    request.preview = PreviewList::Read(*wizard.describePage->lstRDData);
    if (request.preview.rows.isEmpty()) {
        MessageBox::critical(&wizard,
                             QStringLiteral("The mail receiver source has no rows to try the "
                                            "sendout with! Please go back and choose a source "
                                            "that holds at least one row."));
        return;
    }

    BusyScope busy(OutlookMessages::kCommunicating);
    request.application = gOutlook.get();
    request.entryId = wizard.draftPage->SelectedEntryId();
    request.draw = draw;
    request.beforeDisplay = [&busy] {
        busy.SetCaption(QStringLiteral("View the mailitem, then close it to resume the wizard."));
        busy.Refresh();
    };
    if (TrialSendout::Run(request) != TrialSendout::Outcome::Shown)
        MessageBox::critical(&wizard, OutlookMessages::kCommunicationError);
}
