#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// The compound file of older office programs (OLE2): the container of the
// binary .xls format, and of a newer workbook once it is encrypted with a
// password. Only the names in its directory are read.
namespace CompoundFile {

// The file's first bytes carry the compound file's signature.
bool hasSignature(QByteArrayView head);

// The names of the entries in the directory of the compound file at path,
// or nothing when the directory cannot be read.
std::optional<QStringList> entryNames(const QString& path);

} // namespace CompoundFile
