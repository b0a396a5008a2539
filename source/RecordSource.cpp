#include "source/RecordSource.h"

#include "source/DataSourceRecordSource.h"
#include "source/ReceiverSourceSettings.h"
#include "source/SpreadsheetRecordSource.h"
#include "source/TextFileRecordSource.h"

std::unique_ptr<RecordSource> RecordSource::create(const ReceiverSourceSettings& settings,
                                                   const ado::ConnectionMaker& makeConnection,
                                                   DatabaseWait* wait) {
    if (settings.kind == ReceiverSourceSettings::Kind::DataSource)
        return std::make_unique<DataSourceRecordSource>(settings, makeConnection, wait);
    if (settings.kind == ReceiverSourceSettings::Kind::Spreadsheet)
        return std::make_unique<SpreadsheetRecordSource>(settings, wait);
    return std::make_unique<TextFileRecordSource>(settings);
}
