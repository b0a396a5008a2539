#include "platform/mail/store/SqliteConnection.h"

#include <sqlite3.h>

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
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        throw SqliteError(rc & 0xff, message);
    }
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
