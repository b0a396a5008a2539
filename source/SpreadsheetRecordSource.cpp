#include "source/SpreadsheetRecordSource.h"

#include "source/DatabaseWait.h"
#include "source/workbook/Workbook.h"
#include "source/workbook/WorkbookError.h"

SpreadsheetRecordSource::SpreadsheetRecordSource(ReceiverSourceSettings settings,
                                                 DatabaseWait* wait)
    : m_settings(std::move(settings)), m_wait(wait) {}

SpreadsheetRecordSource::~SpreadsheetRecordSource() = default;

RecordSource::OpenResult
SpreadsheetRecordSource::open(const std::function<void(const QString&)>& caption) {
    caption(QStringLiteral("Opening the workbook..."));
    bool empty = false;
    try {
        const bool ran = RunDatabaseCall(
            m_wait,
            [this, &empty] {
                m_workbook = Workbook::open(m_settings.fileName, &m_stop);
                m_reader = m_workbook->readSheet(m_settings.sheetName);
                QStringList row;
                if (m_settings.firstRowHoldsNames && !m_reader->next(row)) {
                    empty = true;
                    return;
                }
                if (!m_reader->next(row)) {
                    empty = true;
                    return;
                }
                m_first = std::move(row);
            },
            [this] { m_stop = true; });
        if (!ran)
            return OpenResult::Stopped;
    } catch (const WorkbookError& error) {
        if (error.kind() == WorkbookError::Kind::Stopped)
            return OpenResult::Stopped;
        m_failure = error.message();
        return OpenResult::OpenFailed;
    }
    return empty ? OpenResult::Empty : OpenResult::Opened;
}

RecordSource::ReadResult SpreadsheetRecordSource::readNext(QStringList& row, bool& exhausted) {
    exhausted = false;
    if (m_first) {
        row = std::move(*m_first);
        m_first.reset();
        return ReadResult::Row;
    }
    if (!m_reader)
        return ReadResult::Failed;
    try {
        if (m_reader->next(row))
            return ReadResult::Row;
    } catch (const WorkbookError& error) {
        m_failure = error.message();
        return ReadResult::Failed;
    }
    exhausted = true;
    return ReadResult::NoRow;
}

std::optional<double> SpreadsheetRecordSource::progress() const {
    if (!m_reader)
        return std::nullopt;
    return m_reader->progress();
}
