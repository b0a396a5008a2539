#pragma once

#include <QString>

// Whether a name finds a file with ordinary attributes: a regular file whose
// own name does not begin with "." (folders, hidden files, devices, FIFOs and
// sockets are not found). A last component holding "*" or "?" is matched as
// a pattern in its folder and passes when some ordinary file matches.
bool OrdinaryFileExists(const QString& name);
