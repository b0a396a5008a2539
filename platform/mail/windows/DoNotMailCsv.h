#pragma once

#include "platform/mail/store/DoNotMailEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The do-not-mail list as CSV: written one address a line with its reason
// and date, and read back from that or from the exports of the common mail
// web tools.
namespace DoNotMailCsv {

// "address,reason,added" and one line per entry, in UTF-8 with CRLF. A value
// a spreadsheet would take for a formula (leading "=", "+", "-", "@", tab or
// CR) is written with a leading "'", so it stays text.
QByteArray write(const QList<DoNotMailEntry>& entries);

// The addresses of a CSV file, as written in it. The separator is the one
// of ",", ";" and tab that the first line holds most of. The column is the
// one whose header reads like "email" ("E-Mail Address", "Email", "mail",
// "address"), else the first column that holds an address; a first line
// without one is taken as the header. Lines without an address are counted
// in skipped.
struct Read {
    QStringList addresses;
    qint64 skipped = 0;
};
Read read(const QByteArray& bytes);

// The value as a CSV field: guarded against formulas, quoted where needed.
QString field(const QString& value);

} // namespace DoNotMailCsv
