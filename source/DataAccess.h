#pragma once

#include "platform/component/Component.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>

// What the program requires of the data-access component: a connection
// opened with a connection string, and the forward-only result set of one
// statement. Any operation may fail; failures are thrown as ado::Error and
// each caller turns them into its own message. Open and Execute may run on a
// worker thread; Cancel may then be called from any other thread.
namespace ado {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Recordset {
public:
    virtual ~Recordset() = default;
    // True when there is no current row; right after Execute, no rows at all.
    virtual bool Eof() const = 0;
    // The number of columns, the same for every row.
    virtual int FieldCount() const = 0;
    virtual QString FieldName(int index) const = 0;
    // The value in the current row; a null QVariant for a database null.
    virtual QVariant FieldValue(int index) const = 0;
    virtual void MoveNext() = 0;
    // The number of rows of the whole result where the database reports it
    // before they are read; -1 where it does not.
    virtual qint64 RecordCount() const { return -1; }
};

// The data-access component, registered as "ADODB.Connection".
class Connection : public Component {
public:
    virtual void Open(const QString& connectionString) = 0;
    // Runs the statement and gives its result set on the first row. With
    // maxRows above 0 the database is asked for no more rows than that.
    virtual std::unique_ptr<Recordset> Execute(const QString& statement, int maxRows = 0) = 0;
    // The database product behind the open connection, as its driver names it.
    virtual QString DbmsName() const = 0;
    // Makes the statements that follow one transaction that only
    // RollbackTransaction ends. False where the database has no transactions:
    // the statements then take effect as they run.
    virtual bool BeginTransaction() = 0;
    virtual void RollbackTransaction() = 0;
    // Stops the Open or Execute that runs now or next: a running statement
    // is cancelled by the driver, and the call fails. Opening a connection
    // cannot be interrupted; it fails once the driver returns.
    virtual void Cancel() = 0;
};

// The connection-string builder, registered as "DataLinks": asks the user
// for a connection.
class DataLinks : public Component {
public:
    // The connection string the user confirmed, or an empty text on Cancel.
    virtual QString PromptNew() = 0;
};

// Make a new component on every call, handed in by the program start; null
// (or an empty maker) means the component is missing.
using ConnectionMaker = std::function<std::shared_ptr<Connection>()>;
using DataLinksMaker = std::function<std::shared_ptr<DataLinks>()>;

} // namespace ado
