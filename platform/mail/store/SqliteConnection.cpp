#include "platform/mail/store/SqliteConnection.h"

#include <sqlite3.h>

#include <string_view>

SqliteConnection::SqliteConnection(const QString& path) {
    const QByteArray name = path.toUtf8();
    const int rc = sqlite3_open_v2(name.constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqliteError(rc & 0xff, message);
    }
    sqlite3_extended_result_codes(m_db, 0);
}

SqliteConnection::~SqliteConnection() {
    for (const auto& [sql, statement] : m_kept)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

sqlite3_stmt* SqliteConnection::takeKept(const std::string& sql) {
    const auto it = m_kept.find(sql);
    if (it == m_kept.end())
        return nullptr;
    sqlite3_stmt* statement = it->second;
    m_kept.erase(it);
    return statement;
}

void SqliteConnection::keep(const std::string& sql, sqlite3_stmt* statement) {
    if (!m_kept.try_emplace(sql, statement).second)
        sqlite3_finalize(statement); // one of the same text is kept already
}

void SqliteConnection::exec(const char* sql) {
    // A single statement is kept for its next use like any other (see
    // takeKept): BEGIN, COMMIT and the savepoints run with every change.
    const std::string text(sql);
    sqlite3_stmt* statement = takeKept(text);
    if (!statement) {
        const char* tail = nullptr;
        const int rc =
            sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, &tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(statement);
            throw SqliteError(rc & 0xff, lastErrorMessage());
        }
        if (!statement)
            return; // nothing but white space or comments
        if (tail &&
            std::string_view(tail).find_first_not_of(" \t\r\n;") != std::string_view::npos) {
            // Several statements: SQLite runs them in turn.
            sqlite3_finalize(statement);
            char* error = nullptr;
            const int all = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
            if (all != SQLITE_OK) {
                const QString message = QString::fromUtf8(error ? error : sqlite3_errstr(all));
                sqlite3_free(error);
                throw SqliteError(all & 0xff, message);
            }
            return;
        }
    }
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    const QString message = rc == SQLITE_DONE ? QString() : lastErrorMessage();
    sqlite3_reset(statement);
    keep(text, statement);
    if (rc != SQLITE_DONE)
        throw SqliteError(rc & 0xff, message);
}

QString SqliteConnection::path() const {
    const char* name = sqlite3_db_filename(m_db, "main");
    return name ? QString::fromUtf8(name) : QString();
}

QString SqliteConnection::lastErrorMessage() const {
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

void SqliteConnection::fail(int code, const QString& what) const {
    throw SqliteError(code & 0xff, what + QStringLiteral(": ") + lastErrorMessage());
}
