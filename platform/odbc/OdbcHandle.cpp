#include "platform/odbc/OdbcHandle.h"

#include <string>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t),
              "the driver manager must use 16-bit wide characters");

OdbcHandle OdbcHandle::allocate(SQLSMALLINT type, SQLHANDLE parent) {
    SQLHANDLE handle = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle)))
        return {};
    return {type, handle};
}

void OdbcHandle::reset() {
    if (m_handle == SQL_NULL_HANDLE)
        return;
    if (m_type == SQL_HANDLE_DBC)
        SQLDisconnect(m_handle); // harmless when not connected
    SQLFreeHandle(m_type, m_handle);
    m_handle = SQL_NULL_HANDLE;
}

QString OdbcHandle::diagnostics() const {
    QStringList lines;
    for (SQLSMALLINT record = 1; m_handle != SQL_NULL_HANDLE && record < 10; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(m_type, m_handle, record, state, &native, message,
                                            SQLSMALLINT(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        lines << QStringLiteral("[%1] %2").arg(
            fromSqlWChar(state, 5), fromSqlWChar(message, qMin<qsizetype>(length, 1023)));
    }
    return lines.join(QLatin1Char('\n'));
}

QString fromSqlWChar(const SQLWCHAR* text, qsizetype length) {
    const auto* chars = reinterpret_cast<const char16_t*>(text);
    if (length < 0) {
        length = 0;
        while (chars[length])
            ++length;
    }
    return QString::fromUtf16(chars, length);
}

std::u16string toSqlWChar(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}
