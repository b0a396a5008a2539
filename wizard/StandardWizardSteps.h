#pragma once

#include "letter/TrialSendout.h"
#include "wizard/WizardServices.h"
#include "wizard/WizardSteps.h"

#include <functional>

class DescribePage;
class DraftPage;
class SendoutPage;
class QWidget;

// The program's own steps, wired to the real previews, draft list, trial,
// mailbox note and sendout. Each long step runs under the busy window and
// tells the user of its failures over the main window.
class StandardWizardSteps : public WizardSteps {
public:
    struct Pages {
        DescribePage& describe;
        DraftPage& draft;
        SendoutPage& sendout;
    };

    // sendoutCompleted runs once a sendout has completed, its success message
    // was seen and the busy window has closed.
    StandardWizardSteps(const WizardServices& services, Pages pages, QWidget& window,
                        std::function<void()> sendoutCompleted);

    bool loadPreview(const ReceiverSourceSettings& source) override;
    bool emailColumnMarked() override;
    bool loadDraftList() override;
    bool draftSelected() override;
    void fillMailboxNote() override;
    void runSendout(const ReceiverSourceSettings& source) override;
    bool createSampleDraft() override;
    void editDraft() override;
    void showTrialItem(const ReceiverSourceSettings& source) override;
    void showTrialRow(const ReceiverSourceSettings& source, int row) override;
    void checkAllRows(const ReceiverSourceSettings& source) override;

private:
    // Shows the trial's sample through show under the busy window, with the
    // request's mail application, draft and file folder filled in, and tells
    // the user why it failed.
    void showSample(TrialSendout::Request& request, const ReceiverSourceSettings& source,
                    const std::function<TrialSendout::Outcome(QString* refusal)>& show);
    bool loadSheetPreview(const ReceiverSourceSettings& source);

    const WizardServices& m_services;
    Pages m_pages;
    QWidget& m_window;
    std::function<void()> m_sendoutCompleted;
};
