#pragma once

#include <sql.h>
#include <sqlext.h>

#include <QString>
#include <QStringList>

#include <string>

// Owns one ODBC handle and frees it on every way out.
class OdbcHandle {
public:
    OdbcHandle() = default;
    OdbcHandle(SQLSMALLINT type, SQLHANDLE handle) : m_type(type), m_handle(handle) {}
    ~OdbcHandle() { reset(); }
    OdbcHandle(OdbcHandle&& other) noexcept : m_type(other.m_type), m_handle(other.m_handle) {
        other.m_handle = SQL_NULL_HANDLE;
    }
    OdbcHandle& operator=(OdbcHandle&& other) noexcept {
        if (this != &other) {
            reset();
            m_type = other.m_type;
            m_handle = other.m_handle;
            other.m_handle = SQL_NULL_HANDLE;
        }
        return *this;
    }
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;

    // Allocates a handle of the type under the parent; an empty handle on failure.
    static OdbcHandle allocate(SQLSMALLINT type, SQLHANDLE parent);

    SQLHANDLE get() const { return m_handle; }
    SQLSMALLINT type() const { return m_type; }
    explicit operator bool() const { return m_handle != SQL_NULL_HANDLE; }
    void reset();

    // The driver's diagnostics for the last call on this handle, one per line.
    QString diagnostics() const;

private:
    SQLSMALLINT m_type = SQL_HANDLE_ENV;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

// Converts between QString and the driver manager's 16-bit wide characters.
QString fromSqlWChar(const SQLWCHAR* text, qsizetype length = -1);
std::u16string toSqlWChar(const QString& text);
