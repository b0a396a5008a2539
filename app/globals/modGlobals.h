#pragma once

#include <QString>

#include <memory>

namespace outlook {
class Application;
}

// Program-wide state filled by the start-up scan and read by the wizard.

// The mail application, kept from the scan to the end of the program.
extern std::shared_ptr<outlook::Application> gOutlook;
// Full path of the mailbox file; empty until the mailbox locator sets it.
extern QString gMailboxPath;
// Availability of the data-access component and the connection-string builder.
extern bool gHasADO;
extern bool gHasDataLinks;
// Full path of the help file beside the program.
extern QString gHelpFile;
