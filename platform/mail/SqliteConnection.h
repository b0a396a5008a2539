#pragma once

#include <QString>

#include <stdexcept>

struct sqlite3;

// Thrown by the SQLite wrappers when a statement or a connection fails.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const QString& message)
        : std::runtime_error(message.toStdString()), m_code(code) {}
    // The SQLite primary result code (SQLITE_CORRUPT, SQLITE_NOTADB, ...).
    int code() const { return m_code; }

private:
    int m_code;
};

// One open SQLite connection; closes it when destroyed. Used by one thread.
class SqliteConnection {
public:
    // Opens an existing database file for reading and writing; never creates it.
    explicit SqliteConnection(const QString& path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return m_db; }
    // Runs statements that give no rows; throws on failure.
    void exec(const char* sql);
    QString lastErrorMessage() const;
    [[noreturn]] void fail(int code, const QString& what) const;

private:
    sqlite3* m_db = nullptr;
};
