#pragma once

#include "source/ReceiverSourceSettings.h"
#include "source/RecordSource.h"

#include <atomic>
#include <memory>
#include <optional>

class DatabaseWait;
class SheetReader;
class Workbook;

// One sheet of an .xlsx or .ods workbook, read from its first row. A header
// row is read and dropped. Opening (the workbook's parts and the sheet's
// first rows) runs through the wait where one is given, and a stop asked
// for there ends it; the rows then come a piece of the sheet at a time.
class SpreadsheetRecordSource : public RecordSource {
public:
    SpreadsheetRecordSource(ReceiverSourceSettings settings, DatabaseWait* wait);
    ~SpreadsheetRecordSource() override;

    OpenResult open(const std::function<void(const QString&)>& caption) override;
    ReadResult readNext(QStringList& row, bool& exhausted) override;
    std::optional<double> progress() const override;
    QString failure() const override { return m_failure; }

private:
    ReceiverSourceSettings m_settings;
    DatabaseWait* m_wait;
    std::atomic<bool> m_stop = false;
    std::unique_ptr<Workbook> m_workbook;
    std::unique_ptr<SheetReader> m_reader;
    std::optional<QStringList> m_first;
    QString m_failure;
};
