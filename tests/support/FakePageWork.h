#pragma once

#include "wizard/PageWork.h"

#include <QStringList>

#include <functional>

// Page work that counts its calls and passes or fails as a test says.
class FakePageWork : public PageWork {
public:
    bool LoadPreview(frmMain&, const ReceiverSourceSettings& source) override {
        calls << QStringLiteral("LoadPreview");
        lastSource = source;
        return previewPasses;
    }
    bool EmailColumnMarked(frmMain&) override {
        calls << QStringLiteral("EmailColumnMarked");
        return emailPasses;
    }
    bool LoadDraftList(frmMain&) override {
        calls << QStringLiteral("LoadDraftList");
        return draftListPasses;
    }
    bool DraftSelected(frmMain&) override {
        calls << QStringLiteral("DraftSelected");
        return draftSelectedPasses;
    }
    void FillMailboxNote(frmMain&) override { calls << QStringLiteral("FillMailboxNote"); }
    void RunSendout(frmMain& wizard, const ReceiverSourceSettings&) override {
        calls << QStringLiteral("RunSendout");
        if (sendout)
            sendout(wizard);
    }

    QStringList calls;
    ReceiverSourceSettings lastSource;
    bool previewPasses = true;
    bool emailPasses = true;
    bool draftListPasses = true;
    bool draftSelectedPasses = true;
    std::function<void(frmMain&)> sendout;
};
