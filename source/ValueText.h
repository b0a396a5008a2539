#pragma once

#include <QString>
#include <QVariant>

// The text form of a database value, numbers and dates in the user's
// regional format; a null gives the empty text. Throws ado::Error for a value
// that has no text form (binary data).
QString ValueText(const QVariant& value);
