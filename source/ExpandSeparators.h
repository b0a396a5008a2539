#pragma once

#include <QString>

// Turns separator notation into the characters it stands for: "[cr]", "[lf]"
// and "[tab]" in any letter case become carriage return, line feed and tab.
// The three tokens are replaced in that order, each pass on the result of the
// one before; every other character stands for itself.
QString ExpandSeparators(const QString& notation);
