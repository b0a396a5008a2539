#pragma once

#include "mailbox/FileChooser.h"

#include <QString>
#include <QVariant>

#include <optional>

// Finds the mailbox file and gives its full path. It tries
// in order the default mail profile in the registry's newer place, then in
// its older place (the first section of the profile with a "001e6700" value
// decides, even an empty one; the path must end in ".pst"), the path remembered from an earlier
// start (its file must be found as an ordinary file), and at last the user
// through the chooser ("Locate Mailbox"), whose ".pst" choice is then
// remembered under HKEY_CURRENT_USER\Software\Tallowmere\Letterloom as
// "Outlook PST". Nothing on any failure: a cancelled choice, a chosen name
// that does not end in ".pst", or a registry error while remembering. The
// caller shows the message.
std::optional<QString> LocateMailbox(FileChooser& chooser);

// The text form of a value read from the registry: text as it is, a number
// as its decimal digits, bytes as UTF-16 characters (low byte first, an odd
// last byte dropped), nothing as the empty text.
QString RegistryValueText(const QVariant& value);

// True when the last four characters, in lower case, are ".pst".
bool HasMailboxSuffix(const QString& path);
