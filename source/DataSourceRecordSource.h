#pragma once

#include "source/DataAccess.h"
#include "source/ReceiverSourceSettings.h"
#include "source/RecordSource.h"

#include <memory>

// The rows of one statement run on a data source, every one of them, values
// as text in the user's format and nulls as the empty text.
class DataSourceRecordSource : public RecordSource {
public:
    explicit DataSourceRecordSource(const ReceiverSourceSettings& settings);

    OpenResult open(const std::function<void(const QString&)>& caption) override;
    ReadResult readNext(QStringList& row, bool& exhausted) override;

private:
    QString m_connectionString;
    QString m_statement;
    std::shared_ptr<ado::Connection> m_connection;
    std::unique_ptr<ado::Recordset> m_records;
};
