#pragma once

#include "source/ReceiverSourceSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class DatabaseWait;

// The first rows of one sheet of a workbook, read for the preview list: the
// column names (from the header row, or numbered) and at most ten data rows.
// The workbook is read on a worker thread where a wait is given, and a stop
// asked for there ends the reading.
class SheetPreview {
public:
    static constexpr int kMaxRows = 10;

    enum class Outcome {
        Loaded,
        Failed,  // the workbook or the sheet cannot be read; error says why
        Stopped, // the user stopped it
    };

    struct Result {
        Outcome outcome = Outcome::Failed;
        // True once the workbook was read and the list is to be rebuilt.
        bool listCleared = false;
        QStringList columns;
        QList<QStringList> rows;
        QString error;
    };

    // onOpened runs on the calling thread once the workbook is read.
    static Result load(const ReceiverSourceSettings& source,
                       const std::function<void()>& onOpened = {}, DatabaseWait* wait = nullptr);

    // The message the user sees for a failed result; empty for the others.
    static QString message(const Result& result);
};
