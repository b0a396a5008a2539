#pragma once

#include <QString>

#include <stdexcept>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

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
    // The full path of the database file.
    QString path() const;
    // Runs statements that give no rows; throws on failure.
    void exec(const char* sql);
    QString lastErrorMessage() const;
    [[noreturn]] void fail(int code, const QString& what) const;

    // Prepared statements are kept for the next use of the same SQL text, as
    // preparing costs more than running most of them. A statement comes back
    // reset, with no bindings, and is not in use while kept.
    sqlite3_stmt* takeKept(const std::string& sql);
    void keep(const std::string& sql, sqlite3_stmt* statement);

private:
    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> m_kept;
};
