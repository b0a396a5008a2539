#include "source/SheetPreview.h"

#include "source/DatabaseWait.h"
#include "source/TextPreview.h"
#include "source/workbook/Workbook.h"
#include "source/workbook/WorkbookError.h"

#include <atomic>

SheetPreview::Result SheetPreview::load(const ReceiverSourceSettings& source,
                                        const std::function<void()>& onOpened, DatabaseWait* wait) {
    Result result;
    std::atomic<bool> stop = false;
    QList<QStringList> read;
    try {
        const bool ran = RunDatabaseCall(
            wait,
            [&] {
                const std::unique_ptr<Workbook> workbook = Workbook::open(source.fileName, &stop);
                const std::unique_ptr<SheetReader> reader = workbook->readSheet(source.sheetName);
                const int wanted = kMaxRows + (source.firstRowHoldsNames ? 1 : 0);
                QStringList row;
                while (read.size() < wanted && reader->next(row))
                    read.append(row);
            },
            [&stop] { stop = true; });
        if (!ran) {
            result.outcome = Outcome::Stopped;
            return result;
        }
    } catch (const WorkbookError& error) {
        result.outcome =
            error.kind() == WorkbookError::Kind::Stopped ? Outcome::Stopped : Outcome::Failed;
        result.error = error.message();
        return result;
    }
    if (onOpened)
        onOpened();
    result.listCleared = true;
    if (read.isEmpty()) {
        result.error = QStringLiteral("The sheet holds no values.");
        return result;
    }
    if (source.firstRowHoldsNames)
        result.columns = read.takeFirst();
    for (const QStringList& row : read) {
        while (result.columns.size() < row.size())
            result.columns.append(TextPreview::numberedColumnName(int(result.columns.size()) + 1));
    }
    result.rows = read;
    result.outcome = Outcome::Loaded;
    return result;
}

QString SheetPreview::message(const Result& result) {
    if (result.outcome != Outcome::Failed)
        return QString();
    return QStringLiteral("There was an error reading the workbook!\n\n%1").arg(result.error);
}
