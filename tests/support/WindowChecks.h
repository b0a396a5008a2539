#pragma once

#include <QStringList>

// Names of the top-level windows that are still open, for a test's
// cleanup() to check that nothing leaked. Deletes pending objects first.
QStringList leakedTopLevelWindows();
