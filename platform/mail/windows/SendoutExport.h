#pragma once

#include "platform/mail/store/SendoutEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The files made from the record of one sendout, and the words the windows
// use for its states.
namespace SendoutExport {

// What became of every row, as CSV in UTF-8: a header row of the column
// names, then "status", "detail" and "time"; one line per row.
QByteArray results(const SendoutEntry& sendout, const QList<SendoutRowEntry>& rows);

// The rows that were refused or skipped, laid out as the source was: the
// same cells in the same order, a header row when the source had one, the
// source's separators for a text file (";" and CR LF for a data source), so
// the file reads back as a receiver source. Nothing, with the reason, when a
// cell holds a separator and could not be read back as it is.
std::optional<QByteArray> failedRows(const SendoutEntry& sendout,
                                     const QList<SendoutRowEntry>& rows, QString* error);

// Whether the failed rows of the sendout are written as a workbook: its
// source was a sheet of a workbook.
bool failedRowsAsWorkbook(const SendoutEntry& sendout);
// The rows that were refused or skipped as an .xlsx workbook at path: one
// sheet (named as the source's sheet where a workbook allows that name), a
// header row of the column names when the source had one, then the cells of
// each row as text, as they were read. Written whole or not at all; false
// with the reason when it cannot be.
bool writeFailedRowsWorkbook(const SendoutEntry& sendout, const QList<SendoutRowEntry>& rows,
                             const QString& path, QString* error);

// Writes the whole file or nothing: a temporary file beside it takes the
// bytes and replaces the file only once complete.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error);

QString stateText(SendoutRowEntry::State state);
// The server's reply or the reason a row was skipped, with what the sendout
// changed in the row's mail (a copy left out) after it.
QString detailText(const SendoutRowEntry& row);
QString endingText(SendoutEntry::Ending ending);

} // namespace SendoutExport
