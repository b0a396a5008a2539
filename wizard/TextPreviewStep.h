#pragma once

#include "wizard/PageWork.h"

class frmMain;

// Page 1 to 2 for a text file: reads the preview under the busy window and
// shows it in the preview list, or tells the user why it could not.
bool LoadTextPreviewStep(frmMain& wizard, const ReceiverSourceSettings& source);
