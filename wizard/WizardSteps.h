#pragma once

#include "source/ReceiverSourceSettings.h"

// The work the wizard's page changes and page buttons delegate to the parts
// of the program that own it. A check or load answers pass or fail; when it
// fails it has already told the user why.
class WizardSteps {
public:
    virtual ~WizardSteps() = default;

    // Page 1 to 2, after the fields were found filled in.
    virtual bool loadPreview(const ReceiverSourceSettings& source) = 0;
    // Page 2 to 3: the e-mail column check, then the draft list.
    virtual bool emailColumnMarked() = 0;
    virtual bool loadDraftList() = 0;
    // Page 3 to 4.
    virtual bool draftSelected() = 0;
    // Any page to 5; never fails.
    virtual void fillMailboxNote() = 0;
    // Finish; the wizard stays on page 5 whatever happens.
    virtual void runSendout(const ReceiverSourceSettings& source) = 0;

    // Page 3's Create New: true once the sample draft was added, so that the
    // draft list is to be loaded again.
    virtual bool createSampleDraft() = 0;
    // Page 3's Edit Draft: returns when the item window was closed.
    virtual void editDraft() = 0;
    // Page 4's Show item: returns when the sample item was closed.
    virtual void showTrialItem(const ReceiverSourceSettings& source) = 0;
    // Page 4's row picker: the letter of the row with this number (from 1);
    // returns when the sample item was closed.
    virtual void showTrialRow(const ReceiverSourceSettings& source, int row) = 0;
    // Page 4's Check all rows: reads the whole source and shows what it found.
    virtual void checkAllRows(const ReceiverSourceSettings& source) = 0;
};
