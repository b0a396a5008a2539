#include "source/DatabasePreview.h"

#include "source/DataAccess.h"
#include "source/DatabaseWait.h"
#include "source/LimitStatement.h"
#include "source/ValueText.h"

namespace {

// Rolls back the preview's transaction on every way out.
class Rollback {
public:
    explicit Rollback(ado::Connection& connection) : m_connection(connection) {}
    ~Rollback() {
        try {
            m_connection.RollbackTransaction();
        } catch (const std::exception&) {
            // Closing the connection rolls back what is left.
        }
    }
    Rollback(const Rollback&) = delete;
    Rollback& operator=(const Rollback&) = delete;

private:
    ado::Connection& m_connection;
};

// Runs the statement on the open connection and reads up to the preview's
// rows into result.
void runStatement(ado::Connection& connection, const QString& typed,
                  DatabasePreview::Result& result) {
    using Outcome = DatabasePreview::Outcome;
    const Rollback rollback(connection);
    std::unique_ptr<ado::Recordset> set;
    try {
        connection.BeginTransaction();
        const QString statement = DatabasePreview::previewStatement(typed, connection.DbmsName());
        set = connection.Execute(statement, DatabasePreview::kMaxRows);
        if (set->Eof()) {
            result.outcome = Outcome::NoData;
            return;
        }
    } catch (const std::exception&) {
        result.outcome = Outcome::ExecuteFailed;
        return;
    }

    result.listCleared = true;
    try {
        const int fields = set->FieldCount();
        for (int i = 0; i < fields; ++i)
            result.columns << set->FieldName(i);
        while (result.rows.size() < DatabasePreview::kMaxRows && !set->Eof()) {
            QStringList row;
            for (int i = 0; i < fields; ++i)
                row << ValueText(set->FieldValue(i));
            result.rows << row;
            set->MoveNext();
        }
    } catch (const std::exception&) {
        result.outcome = Outcome::ReadFailed;
        return;
    }
    result.outcome = Outcome::Loaded;
}

} // namespace

QString DatabasePreview::previewStatement(const QString& statement, const QString& dbmsName) {
    return UnderstandsTop(dbmsName) ? LimitStatement(statement) : statement;
}

DatabasePreview::Result DatabasePreview::load(const ReceiverSourceSettings& source,
                                              const ado::ConnectionMaker& makeConnection,
                                              const std::function<void()>& onConnected,
                                              DatabaseWait* wait) {
    Result stopped;
    stopped.outcome = Outcome::Stopped;
    Result result;
    std::shared_ptr<ado::Connection> connection;
    const auto cancel = [&connection] {
        connection->Cancel();
    };
    try {
        if (makeConnection)
            connection = makeConnection();
        if (!connection)
            return result;
        if (!RunDatabaseCall(
                wait, [&] { connection->Open(source.connectionString); }, cancel))
            return stopped;
    } catch (const std::exception&) {
        return result;
    }
    if (onConnected)
        onConnected();

    if (!RunDatabaseCall(
            wait, [&] { runStatement(*connection, source.statement, result); }, cancel))
        return stopped;
    return result;
}

QString DatabasePreview::message(Outcome outcome) {
    switch (outcome) {
    case Outcome::Loaded:
    case Outcome::Stopped:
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
