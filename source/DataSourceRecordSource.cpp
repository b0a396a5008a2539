#include "source/DataSourceRecordSource.h"

#include "source/DatabaseWait.h"
#include "source/ValueText.h"

DataSourceRecordSource::DataSourceRecordSource(const ReceiverSourceSettings& settings,
                                               ado::ConnectionMaker makeConnection,
                                               DatabaseWait* wait)
    : m_connectionString(settings.connectionString), m_statement(settings.statement),
      m_makeConnection(std::move(makeConnection)), m_wait(wait) {}

RecordSource::OpenResult
DataSourceRecordSource::open(const std::function<void(const QString&)>& caption) {
    try {
        caption(QStringLiteral(
            "Establishing Connection to ODBC datasource (this may take several minutes)..."));
        if (m_makeConnection)
            m_connection = m_makeConnection();
        if (!m_connection)
            return OpenResult::OpenFailed;
        const auto cancel = [this] {
            m_connection->Cancel();
        };
        if (!RunDatabaseCall(
                m_wait, [this] { m_connection->Open(m_connectionString); }, cancel))
            return OpenResult::Stopped;
        caption(QStringLiteral("Quering ODBC datasource (this may take several minutes)..."));
        // The whole statement as typed: every row is sent, not only a preview.
        if (!RunDatabaseCall(
                m_wait, [this] { m_records = m_connection->Execute(m_statement); }, cancel))
            return OpenResult::Stopped;
        if (!m_records)
            return OpenResult::OpenFailed;
        return m_records->Eof() ? OpenResult::Empty : OpenResult::Opened;
    } catch (const std::exception&) {
        return OpenResult::OpenFailed;
    }
}

RecordSource::ReadResult DataSourceRecordSource::readNext(QStringList& row, bool& exhausted) {
    try {
        if (m_records->Eof()) {
            exhausted = true;
            return ReadResult::NoRow;
        }
        const int count = m_records->FieldCount();
        row.resize(count);
        for (int i = 0; i < count; ++i)
            row[i] = ValueText(m_records->FieldValue(i));
        m_records->MoveNext();
        ++m_rowsRead;
        exhausted = m_records->Eof();
        return ReadResult::Row;
    } catch (const std::exception&) {
        return ReadResult::Failed;
    }
}

std::optional<double> DataSourceRecordSource::progress() const {
    const qint64 total = m_records ? m_records->RecordCount() : -1;
    if (total <= 0)
        return std::nullopt;
    return qMin(1.0, double(m_rowsRead) / double(total));
}
