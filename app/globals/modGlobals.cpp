#include "app/globals/modGlobals.h"

std::shared_ptr<outlook::Application> gOutlook;
QString gMailboxPath;
bool gHasADO = false;
bool gHasDataLinks = false;
QString gHelpFile;
