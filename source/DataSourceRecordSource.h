#pragma once

#include "sendout/RecordSource.h"
#include "source/DataAccess.h"

#include <memory>

// The rows of one statement run on a data source, every one of them, values
// as text in the user's format and nulls as the empty text.
class DataSourceRecordSource : public RecordSource {
public:
    DataSourceRecordSource(QString connectionString, QString statement);

    OpenResult Open(const std::function<void(const QString&)>& caption) override;
    ReadResult ReadNext(QStringList& row, bool& exhausted) override;

private:
    QString m_connectionString;
    QString m_statement;
    std::shared_ptr<ado::Connection> m_connection;
    std::unique_ptr<ado::Recordset> m_records;
};
