#pragma once

#include "source/DataAccess.h"
#include "source/ReceiverSourceSettings.h"
#include "source/RecordSource.h"

#include <memory>

// The rows of one statement run on a data source, every one of them, values
// as text in the user's format and nulls as the empty text.
class DataSourceRecordSource : public RecordSource {
public:
    // open makes the connection with makeConnection; it fails where that
    // gives none. Without a wait, connecting and running the statement block
    // the caller.
    DataSourceRecordSource(const ReceiverSourceSettings& settings,
                           ado::ConnectionMaker makeConnection, DatabaseWait* wait = nullptr);

    OpenResult open(const std::function<void(const QString&)>& caption) override;
    ReadResult readNext(QStringList& row, bool& exhausted) override;
    // From the rows read and the size of the result, where the database
    // reports it.
    std::optional<double> progress() const override;

private:
    QString m_connectionString;
    QString m_statement;
    ado::ConnectionMaker m_makeConnection;
    DatabaseWait* m_wait;
    qint64 m_rowsRead = 0;
    std::shared_ptr<ado::Connection> m_connection;
    std::unique_ptr<ado::Recordset> m_records;
};
