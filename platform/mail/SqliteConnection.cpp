#include "platform/mail/SqliteConnection.h"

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
    sqlite3_close(m_db);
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

QString SqliteConnection::lastErrorMessage() const {
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

void SqliteConnection::fail(int code, const QString& what) const {
    throw SqliteError(code & 0xff, what + QStringLiteral(": ") + lastErrorMessage());
}
