#pragma once

#include "wizard/WizardServices.h"

class MailboxMeasures;

// The composition root: picks the real components, starts the program and
// gives the process's exit code.
int RunLetterloom(int argc, char** argv);

// False, after telling the user how to start the program, when there is no
// display to show the windows on (Qt would otherwise abort).
bool HasReachableDisplay();

// What the wizard works with, from what the start-up scan found, with makers
// that create the data-access components by their registered names; also
// puts the help file's path, beside the program, into gHelpFile.
WizardServices ServicesFromScan(const MailboxMeasures& measures);

class frmMain;
// Yes to the wizard's exit question ends the program's event loop, even while
// a help window or the mail window is still open.
void EndProgramOnExit(frmMain& wizard);
