#pragma once

#include "source/ReceiverSourceSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The first rows of a separated text file, read for the preview list: the
// column names and at most ten data rows. The file is open only inside Load.
class TextPreview {
public:
    static constexpr int kMaxRows = 10;

    enum class Outcome {
        Loaded,
        OpenFailed,          // no ordinary file of that name, or it cannot be opened
        InvalidRowSeparator, // the header row met the end, or a row never ended
        ReadFailed,          // a read error, or a data row without cells
    };

    struct Result {
        Outcome outcome = Outcome::OpenFailed;
        // True once the file was open and the list is to be rebuilt; false
        // when the previous list must stay as it was.
        bool listCleared = false;
        QStringList columns;
        QList<QStringList> rows;
    };

    // Runs the preview. onOpened runs once the file is open, before reading.
    static Result load(const ReceiverSourceSettings& source,
                       const std::function<void()>& onOpened = {});

    // The message the user sees for a failed outcome.
    static QString message(Outcome outcome);

    // "Column " followed by the column's number, counted from 1.
    static QString numberedColumnName(int number);
};
