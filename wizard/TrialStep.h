#pragma once

#include "mail/TrialSendout.h"

class frmMain;

// Show item on page 4: merges a random preview row into a copy of the
// selected draft, shows it under the busy window and tells the user of any
// failure. The wizard stays on page 4.
void ShowTrialItemStep(frmMain& wizard, const TrialSendout::UniformDraw& draw);
