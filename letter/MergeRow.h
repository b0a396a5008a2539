#pragma once

#include "letter/Letter.h"

#include <QString>
#include <QStringList>

// Replaces the placeholders of one column in the text: every "[name]" by the
// value, and every "[name|text]" by the value, or by text when the value is
// empty. The text of a fallback runs to the first "]" after the "|" and is
// inserted unchanged. Placeholders are found without regard to letter case
// (Unicode-aware), left to right; the scan resumes behind each inserted
// value, which is inserted unchanged.
QString ReplaceColumn(const QString& text, const QString& name, const QString& value);

// The text with the placeholders "[name]" and "[name|fallback]" of the
// columns replaced by the row's values, column by column in order: a value
// may hold the placeholder of a later column, which is then replaced too. A
// value the row lacks is the empty text.
QString MergeText(QString text, const QStringList& columnNames, const QStringList& values);

// Merges one receiver into the draft's letter: To becomes the value of the
// e-mail column (numbered from 1), read as a recipient line, and the subject
// and HTML body get the placeholders replaced. Everything else of the
// letter stays as the draft has it.
Letter MergeRow(Letter draft, const QStringList& columnNames, const QStringList& values,
                int emailColumn);
