#pragma once

#include "source/DataAccess.h"
#include "source/ReceiverSourceSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class DatabaseWait;

// The first ten rows of one statement's result, read for the preview list
// through the data-access component. Each load makes its own connection with
// the maker; the connection and its result live only inside load.
class DatabasePreview {
public:
    static constexpr int kMaxRows = 10;

    enum class Outcome {
        Loaded,
        ConnectFailed, // the component is missing, or the connection did not open
        ExecuteFailed, // the statement failed
        NoData,        // the result has no rows
        ReadFailed,    // a name or value could not be read or turned into text
        Stopped,       // the user stopped it while it connected or ran
    };

    struct Result {
        Outcome outcome = Outcome::ConnectFailed;
        // True once the list is to be rebuilt: after a failure while reading
        // rows it holds what was read before the failure.
        bool listCleared = false;
        QStringList columns;
        QList<QStringList> rows;
    };

    // Runs the preview on a connection from makeConnection (ConnectFailed
    // where it gives none); onConnected runs once the connection is open, before
    // the statement runs. With a wait, connecting and running the statement
    // happen on a worker thread (see RunDatabaseCall); onConnected runs on
    // the calling thread either way. Where the database has transactions the
    // statement runs in one that is rolled back, so a preview changes no data.
    static Result load(const ReceiverSourceSettings& source,
                       const ado::ConnectionMaker& makeConnection,
                       const std::function<void()>& onConnected = {}, DatabaseWait* wait = nullptr);

    // The message the user sees for a failed outcome.
    static QString message(Outcome outcome);

    // The statement as the preview runs it on a database of that product:
    // rewritten to ask for ten rows where the database understands TOP,
    // unchanged elsewhere (the row limit then goes to the connection).
    static QString previewStatement(const QString& statement, const QString& dbmsName);
};
