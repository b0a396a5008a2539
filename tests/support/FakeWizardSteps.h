#pragma once

#include "wizard/WizardSteps.h"

#include <QStringList>

#include <functional>

// Wizard steps that count their calls and pass or fail as a test says.
class FakeWizardSteps : public WizardSteps {
public:
    bool loadPreview(const ReceiverSourceSettings& source) override {
        calls << QStringLiteral("LoadPreview");
        lastSource = source;
        return previewPasses;
    }
    bool emailColumnMarked() override {
        calls << QStringLiteral("EmailColumnMarked");
        return emailPasses;
    }
    bool loadDraftList() override {
        calls << QStringLiteral("LoadDraftList");
        return draftListPasses;
    }
    bool draftSelected() override {
        calls << QStringLiteral("DraftSelected");
        return draftSelectedPasses;
    }
    void fillMailboxNote() override { calls << QStringLiteral("FillMailboxNote"); }
    void runSendout(const ReceiverSourceSettings&) override {
        calls << QStringLiteral("RunSendout");
        if (sendout)
            sendout();
    }
    // The page buttons' actions are counted apart from the page changes.
    bool createSampleDraft() override {
        ++pageActions;
        return sampleDraft ? sampleDraft() : true;
    }
    void editDraft() override { ++pageActions; }
    void showTrialItem(const ReceiverSourceSettings&) override { ++pageActions; }
    void showTrialRow(const ReceiverSourceSettings&, int row) override {
        ++pageActions;
        trialRows << row;
    }
    void checkAllRows(const ReceiverSourceSettings&) override { ++pageActions; }

    QStringList calls;
    ReceiverSourceSettings lastSource;
    bool previewPasses = true;
    bool emailPasses = true;
    bool draftListPasses = true;
    bool draftSelectedPasses = true;
    std::function<void()> sendout;
    std::function<bool()> sampleDraft;
    int pageActions = 0;
    QList<int> trialRows; // the rows the row picker asked for, in order
};
