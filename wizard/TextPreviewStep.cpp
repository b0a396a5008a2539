#include "wizard/TextPreviewStep.h"

#include "platform/dialogs/MessageBox.h"
#include "source/TextPreview.h"
#include "wizard/DescribePage.h"
#include "wizard/PreviewList.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"

namespace {

QString messageFor(TextPreview::Outcome outcome) {
    switch (outcome) {
    case TextPreview::Outcome::OpenFailed:
        return QStringLiteral("There was an error opening the file!");
    case TextPreview::Outcome::InvalidRowSeparator:
        return QStringLiteral("There was an error reading from the file! The most probable "
                              "reason is that you've specified an invalid row separator!");
    case TextPreview::Outcome::ReadFailed:
        return QStringLiteral("There was an error reading the file!");
    case TextPreview::Outcome::Loaded:
        break;
    }
    return QString();
}

} // namespace

bool LoadTextPreviewStep(frmMain& wizard, const ReceiverSourceSettings& source) {
    BusyScope busy(QStringLiteral("Opening file (should be just a sec)..."));
    const TextPreview::Result result = TextPreview::Load(source, [&busy] {
        busy.SetCaption(QStringLiteral("Reading file (may take a couple of sec)..."));
    });

    if (result.listCleared)
        PreviewList::Fill(*wizard.describePage->lstRDData, result.columns, result.rows);
    if (result.outcome != TextPreview::Outcome::Loaded) {
        MessageBox::critical(&wizard, messageFor(result.outcome));
        return false;
    }
    return true;
}
