#pragma once

// The composition root: picks the real components, starts the program and
// gives the process's exit code.
int RunLetterloom(int argc, char** argv);

// False, after telling the user how to start the program, when there is no
// display to show the windows on (Qt would otherwise abort).
bool HasReachableDisplay();
