#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class RecordSource;

// The row of the receiver source with a given number, read as the sendout
// reads and counts the rows (data rows from 1), so that the trial can show
// the letter the sendout makes of that row.
namespace RowSample {

enum class Outcome {
    Found,      // row holds the row
    Beyond,     // the source ends before it; rowsRead tells how many it holds
    Stopped,    // the user stopped the reading
    OpenFailed, // the source could not be opened or queried
    Empty,      // the source holds no data row
    ReadFailed, // reading failed before the row
};

struct Result {
    Outcome outcome = Outcome::ReadFailed;
    QStringList row;
    qint64 rowsRead = 0;
};

// Reads from the first data row to the row numbered number. caption tells
// what is being done; stop is asked every few rows and answers true to end
// the reading there.
Result read(RecordSource& source, qint64 number, const std::function<void(const QString&)>& caption,
            const std::function<bool()>& stop);

} // namespace RowSample
