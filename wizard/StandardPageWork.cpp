#include "wizard/StandardPageWork.h"

#include "mailbox/MailboxMeasures.h"
#include "mailbox/MailboxNote.h"
#include "platform/dialogs/MessageBox.h"
#include "wizard/DatabasePreviewStep.h"
#include "wizard/DescribePage.h"
#include "wizard/DraftListStep.h"
#include "wizard/PreviewList.h"
#include "wizard/SendoutStep.h"
#include "wizard/StartPage.h"
#include "wizard/TextPreviewStep.h"
#include "wizard/frmMain.h"

#include <QLabel>

bool StandardPageWork::LoadPreview(frmMain& wizard, const ReceiverSourceSettings& source) {
    if (source.kind == ReceiverSourceSettings::Kind::DataSource)
        return LoadDatabasePreviewStep(wizard, source);
    return LoadTextPreviewStep(wizard, source);
}

bool StandardPageWork::EmailColumnMarked(frmMain& wizard) {
    if (PreviewList::EMailColumn(*wizard.describePage->lstRDData) != 0)
        return true;
    MessageBox::critical(
        &wizard,
        QStringLiteral("You must mark one of the columns as the source for email addresses!"));
    return false;
}

bool StandardPageWork::LoadDraftList(frmMain& wizard) {
    return LoadDraftListStep(wizard);
}

bool StandardPageWork::DraftSelected(frmMain& wizard) {
    return DraftSelectedStep(wizard);
}

void StandardPageWork::FillMailboxNote(frmMain& wizard) {
    const MailboxMeasures& measures = wizard.mailboxMeasures();
    const double size = measures.GetMailboxSize();
    const double freeSpace = measures.GetMailboxFreeSpace();
    wizard.startPage->lblSSNote->setText(MailboxNote(size, freeSpace));
}

void StandardPageWork::RunSendout(frmMain& wizard, const ReceiverSourceSettings& source) {
    RunSendoutStep(wizard, source, wizard.mailboxMeasures());
}
