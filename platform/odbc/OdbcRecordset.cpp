#include "platform/odbc/OdbcRecordset.h"

#include "platform/odbc/OdbcSession.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <string>

OdbcRecordset::OdbcRecordset(std::shared_ptr<OdbcSession> session, OdbcHandle statement,
                             int maxRows)
    : m_session(std::move(session)), m_statement(std::move(statement)), m_maxRows(maxRows) {
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(m_statement.get(), &count)))
        fail("The result's columns could not be read.");
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
        SQLWCHAR name[512] = {};
        SQLSMALLINT nameLength = 0;
        Column column;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(m_statement.get(), i, name, SQLSMALLINT(std::size(name)),
                                           &nameLength, &column.type, &size, &digits, &nullable)))
            fail("A column of the result could not be described.");
        m_names << fromSqlWChar(name, qMin<qsizetype>(nameLength, qsizetype(std::size(name)) - 1));
        m_columns << column;
    }
    // Many drivers know no count for a query (-1), some report 0: only a
    // positive count is taken as the size of the result.
    SQLLEN rows = -1;
    if (count > 0 && m_maxRows == 0 && SQL_SUCCEEDED(SQLRowCount(m_statement.get(), &rows)) &&
        rows > 0)
        m_recordCount = rows;
    if (count > 0)
        fetch();
}

QString OdbcRecordset::FieldName(int index) const {
    if (index < 0 || index >= m_names.size())
        throw ado::Error("no such field");
    return m_names.at(index);
}

QVariant OdbcRecordset::FieldValue(int index) const {
    if (m_eof)
        throw ado::Error("there is no current row");
    if (index < 0 || index >= m_row.size())
        throw ado::Error("no such field");
    return m_row.at(index);
}

void OdbcRecordset::MoveNext() {
    if (m_eof)
        throw ado::Error("there is no current row");
    fetch();
}

void OdbcRecordset::fetch() {
    m_row.clear();
    if (m_maxRows > 0 && m_fetched >= m_maxRows) {
        m_eof = true;
        return;
    }
    const SQLRETURN rc = SQLFetch(m_statement.get());
    if (rc == SQL_NO_DATA) {
        m_eof = true;
        return;
    }
    if (!SQL_SUCCEEDED(rc))
        fail("The next row could not be read.");
    ++m_fetched;
    for (int i = 0; i < m_columns.size(); ++i)
        m_row << readValue(SQLUSMALLINT(i + 1), m_columns.at(i).type);
    m_eof = false;
}

QVariant OdbcRecordset::readValue(SQLUSMALLINT column, SQLSMALLINT type) {
    SQLLEN indicator = 0;
    auto get = [&](SQLSMALLINT cType, void* buffer, SQLLEN size) {
        const SQLRETURN rc = SQLGetData(m_statement.get(), column, cType, buffer, size, &indicator);
        if (!SQL_SUCCEEDED(rc))
            fail("A value could not be read.");
        return indicator != SQL_NULL_DATA;
    };

    switch (type) {
    case SQL_BIT: {
        unsigned char value = 0;
        return get(SQL_C_BIT, &value, sizeof value) ? QVariant(value != 0) : QVariant();
    }
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
        SQLBIGINT value = 0;
        return get(SQL_C_SBIGINT, &value, sizeof value) ? QVariant(qint64(value)) : QVariant();
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
        double value = 0;
        return get(SQL_C_DOUBLE, &value, sizeof value) ? QVariant(value) : QVariant();
    }
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
        // Read as text and keep the number exact when it is whole.
        const QVariant text = readText(column);
        if (text.isNull())
            return text;
        bool ok = false;
        const QString digits = text.toString().trimmed();
        const qint64 whole = digits.toLongLong(&ok);
        if (ok)
            return whole;
        const double value = QLocale::c().toDouble(digits, &ok);
        return ok ? QVariant(value) : text;
    }
    case SQL_TYPE_DATE: {
        SQL_DATE_STRUCT value{};
        return get(SQL_C_TYPE_DATE, &value, sizeof value)
                   ? QVariant(QDate(value.year, value.month, value.day))
                   : QVariant();
    }
    case SQL_TYPE_TIME: {
        SQL_TIME_STRUCT value{};
        return get(SQL_C_TYPE_TIME, &value, sizeof value)
                   ? QVariant(QTime(value.hour, value.minute, value.second))
                   : QVariant();
    }
    case SQL_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT value{};
        if (!get(SQL_C_TYPE_TIMESTAMP, &value, sizeof value))
            return QVariant();
        return QDateTime(
            QDate(value.year, value.month, value.day),
            QTime(value.hour, value.minute, value.second, int(value.fraction / 1000000)));
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return readBinary(column);
    default:
        return readText(column);
    }
}

std::optional<QByteArray> OdbcRecordset::readPieces(SQLUSMALLINT column, SQLSMALLINT cType,
                                                    qsizetype terminatorBytes) {
    // Long values arrive in pieces; a text piece ends with a terminating zero
    // that is not part of the value.
    QByteArray bytes;
    char buffer[4096];
    const qsizetype capacity = qsizetype(sizeof buffer) - terminatorBytes;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(m_statement.get(), column, cType, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            fail("A value could not be read.");
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        const qsizetype piece =
            (indicator == SQL_NO_TOTAL || indicator > capacity) ? capacity : indicator;
        bytes.append(buffer, piece);
        if (rc == SQL_SUCCESS)
            break;
    }
    return bytes;
}

QVariant OdbcRecordset::readText(SQLUSMALLINT column) {
    const auto bytes = readPieces(column, SQL_C_WCHAR, qsizetype(sizeof(SQLWCHAR)));
    if (!bytes)
        return QVariant();
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes->constData()),
                                      bytes->size() / qsizetype(sizeof(char16_t)));
    if (text.isNull())
        text = QStringLiteral(""); // an empty text, which must stay apart from a null
    return text;
}

QVariant OdbcRecordset::readBinary(SQLUSMALLINT column) {
    const auto bytes = readPieces(column, SQL_C_BINARY, 0);
    return bytes ? QVariant(*bytes) : QVariant();
}

void OdbcRecordset::fail(const char* what) const {
    const QString details = m_statement.diagnostics();
    QString message = QString::fromLatin1(what);
    if (!details.isEmpty())
        message += QLatin1Char('\n') + details;
    throw ado::Error(message.toStdString());
}
