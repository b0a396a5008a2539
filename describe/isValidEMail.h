#pragma once

#include <QString>

// The shape check of an e-mail address: exactly one "@", not first, at least
// two characters after it, a "." somewhere after it, and no space anywhere.
bool isValidEMail(const QString& strEMail);
