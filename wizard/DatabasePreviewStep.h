#pragma once

#include "source/ReceiverSourceSettings.h"

class frmMain;

// Page 1 to 2 for a data source: runs the statement for ten rows under the
// busy window and shows them in the preview list, or tells the user why not.
bool LoadDatabasePreviewStep(frmMain& wizard, const ReceiverSourceSettings& source);
