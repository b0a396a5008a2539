#include "wizard/DatabasePreviewStep.h"

#include "platform/dialogs/MessageBox.h"
#include "source/DatabasePreview.h"
#include "wizard/DescribePage.h"
#include "wizard/PreviewList.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"

bool LoadDatabasePreviewStep(frmMain& wizard, const ReceiverSourceSettings& source) {
    BusyScope busy(QStringLiteral(
        "Establishing Connection to ODBC datasource (this may take several minutes)..."));
    const DatabasePreview::Result result = DatabasePreview::Load(source, [&busy] {
        busy.SetCaption(
            QStringLiteral("Quering ODBC datasource (this may take several minutes)..."));
    });

    if (result.listCleared)
        PreviewList::Fill(*wizard.describePage->lstRDData, result.columns, result.rows);
    if (result.outcome != DatabasePreview::Outcome::Loaded) {
        MessageBox::critical(&wizard, DatabasePreview::Message(result.outcome));
        return false;
    }
    return true;
}
