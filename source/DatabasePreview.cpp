#include "source/DatabasePreview.h"

#include "platform/component/CreateObject.h"
#include "source/DataAccess.h"
#include "source/LimitStatement.h"
#include "source/ValueText.h"

QString DatabasePreview::previewStatement(const QString& statement, const QString& dbmsName) {
    return UnderstandsTop(dbmsName) ? LimitStatement(statement) : statement;
}

DatabasePreview::Result DatabasePreview::load(const ReceiverSourceSettings& source,
                                              const std::function<void()>& onConnected) {
    Result result;
    std::shared_ptr<ado::Connection> connection;
    try {
        connection = CreateObjectAs<ado::Connection>(QStringLiteral("ADODB.Connection"));
        if (!connection)
            return result;
        connection->Open(source.connectionString);
    } catch (const std::exception&) {
        return result;
    }
    if (onConnected)
        onConnected();

    std::unique_ptr<ado::Recordset> set;
    try {
        const QString statement = previewStatement(source.statement, connection->DbmsName());
        set = connection->Execute(statement, kMaxRows);
        if (set->Eof()) {
            result.outcome = Outcome::NoData;
            return result;
        }
    } catch (const std::exception&) {
        result.outcome = Outcome::ExecuteFailed;
        return result;
    }

    result.listCleared = true;
    try {
        const int fields = set->FieldCount();
        for (int i = 0; i < fields; ++i)
            result.columns << set->FieldName(i);
        while (result.rows.size() < kMaxRows && !set->Eof()) {
            QStringList row;
            for (int i = 0; i < fields; ++i)
                row << ValueText(set->FieldValue(i));
            result.rows << row;
            set->MoveNext();
        }
    } catch (const std::exception&) {
        result.outcome = Outcome::ReadFailed;
        return result;
    }
    result.outcome = Outcome::Loaded;
    return result;
}

QString DatabasePreview::message(Outcome outcome) {
    switch (outcome) {
    case Outcome::Loaded:
        return QString();
    case Outcome::ConnectFailed:
        return QStringLiteral("There was an error connecting to the datasource!");
    case Outcome::ExecuteFailed:
        return QStringLiteral("There was an error executing the SQL statement!");
    case Outcome::NoData:
        return QStringLiteral("The SQL statement didn't return any data!");
    case Outcome::ReadFailed:
        return QStringLiteral("There was an unknown error, try rewriting the SQL statement!");
    }
    return QString();
}
