#pragma once

#include <QString>

// Hides the passwords of an ODBC connection string for display and puts them
// back when the shown text comes back edited. A password is the value of a
// "PWD" or "Password" attribute, whatever its case.
namespace ConnectionStringMask {

// What a hidden password looks like, whatever its length.
inline const QString kMask = QStringLiteral("********");

// The connection string with every password replaced by the mask.
QString masked(const QString& connectionString);

// The connection string a shown text stands for: a password attribute still
// showing the mask takes the password of the same place in the string the
// text was made from; any other value is what the user typed.
QString unmasked(const QString& shown, const QString& previous);

} // namespace ConnectionStringMask
