#include "platform/mail/store/SqliteStatement.h"

#include "platform/mail/store/SqliteConnection.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement(SqliteConnection& connection, const char* sql)
    : m_connection(connection), m_sql(sql) {
    m_statement = connection.takeKept(m_sql);
    if (m_statement)
        return;
    const int rc = sqlite3_prepare_v3(connection.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT,
                                      &m_statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        connection.fail(rc, QStringLiteral("Cannot prepare a statement"));
    }
}

SqliteStatement::~SqliteStatement() {
    // Reset first: a statement left on a row would hold its read transaction open.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_connection.keep(m_sql, m_statement);
}

SqliteStatement& SqliteStatement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    const int rc =
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        m_connection.fail(rc, QStringLiteral("Cannot bind a value"));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, qint64 value) {
    const int rc = sqlite3_bind_int64(m_statement, index, value);
    if (rc != SQLITE_OK)
        m_connection.fail(rc, QStringLiteral("Cannot bind a value"));
    return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, const QByteArray& value) {
    const int rc = sqlite3_bind_blob64(m_statement, index, value.constData(),
                                       sqlite3_uint64(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        m_connection.fail(rc, QStringLiteral("Cannot bind a value"));
    return *this;
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(m_statement);
    m_connection.fail(rc, QStringLiteral("A statement failed"));
}

void SqliteStatement::run() {
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset() {
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

QString SqliteStatement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return data ? QString::fromUtf8(data, size) : QString();
}

qint64 SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QByteArray SqliteStatement::blob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return data ? QByteArray(data, size) : QByteArray();
}
