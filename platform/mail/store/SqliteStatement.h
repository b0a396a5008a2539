#pragma once

#include <QByteArray>
#include <QString>

#include <string>

struct sqlite3_stmt;
class SqliteConnection;

// One prepared statement; handed back to its connection for reuse when
// destroyed (see SqliteConnection::takeKept). Binding indexes start at 1,
// column indexes at 0, as in SQLite itself.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int index, const QString& value);
    SqliteStatement& bind(int index, qint64 value);
    SqliteStatement& bind(int index, int value) { return bind(index, qint64(value)); }
    SqliteStatement& bindBlob(int index, const QByteArray& value);

    // True while a row is available; throws on failure.
    bool step();
    // Runs a statement that gives no rows.
    void run();
    // Makes the statement ready to run again with new bindings.
    void reset();

    QString text(int column) const;
    qint64 integer(int column) const;
    QByteArray blob(int column) const;
    bool isNull(int column) const;

private:
    SqliteConnection& m_connection;
    std::string m_sql;
    sqlite3_stmt* m_statement = nullptr;
};
