#include "wizard/SendoutStep.h"

#include "app/globals/modGlobals.h"
#include "mail/Outlook.h"
#include "platform/dialogs/MessageBox.h"
#include "sendout/SendoutRun.h"
#include "sendout/SendoutUi.h"
#include "sendout/SteadyClock.h"
#include "wizard/DescribePage.h"
#include "wizard/DraftPage.h"
#include "wizard/PreviewList.h"
#include "wizard/StartPage.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace {

// The run's window: the busy window for its texts and ESC, message boxes over
// the main window, and page 5 for the completed state.
class WizardSendoutUi : public SendoutUi {
public:
    WizardSendoutUi(frmMain& wizard, BusyScope& busy) : m_wizard(wizard), m_busy(busy) {}

    void SetCaption(const QString& text) override { m_busy.SetCaption(text); }
    void ProcessEvents() override { QCoreApplication::processEvents(); }
    bool EscPressed() const override {
        return frmExeTask::IsLoaded() && frmExeTask::Get().blnEscPressed;
    }
    void ClearEsc() override {
        if (frmExeTask::IsLoaded())
            frmExeTask::Get().blnEscPressed = false;
    }
    bool AskStop() override { return MessageBox::question(&m_wizard, SendoutRun::kStopQuestion); }
    void Critical(const QString& text) override { MessageBox::critical(&m_wizard, text); }
    void Information(const QString& text) override { MessageBox::information(&m_wizard, text); }
    void Completed() override {
        m_wizard.btnCancel->setFocus();
        m_wizard.btnCancel->setText(QStringLiteral("Exit"));
        m_wizard.btnNext->setEnabled(false);
        m_wizard.startPage->lblSSNote->setText(
            QStringLiteral("The sendout was successfully completed!"));
    }

private:
    frmMain& m_wizard;
    BusyScope& m_busy;
};

} // namespace

void RunSendoutStep(frmMain& wizard, const ReceiverSourceSettings& source,
                    const MailboxMeasures& measures) {
    // Finish cannot start a second run while one is under way: the busy
    // window's presence holds off navigation and closing of the main window.
    if (frmExeTask::IsLoaded())
        return;

    const SteadyClock clock;

    const QTreeWidget& list = *wizard.describePage->lstRDData;
    SendoutRun::Setup setup;
    setup.outlook = gOutlook;
    setup.draftEntryIds =
        wizard.draftPage->lstSDDrafts->property(kDraftEntryIdsProperty).toString();
    setup.draftIndex = wizard.draftPage->lstSDDrafts->currentIndex();
    for (int column = 1; column <= PreviewList::ColumnCount(list); ++column)
        setup.columnNames << PreviewList::ColumnName(list, column);
    setup.emailColumn = PreviewList::EMailColumn(list);
    setup.source = RecordSource::create(source);

    BusyScope busy(QStringLiteral("Communicating with Microsoft Outlook..."));
    WizardSendoutUi ui(wizard, busy);
    SendoutRun run(ui, clock, measures);
    run.Run(std::move(setup));
}
