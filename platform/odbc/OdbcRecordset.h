#pragma once

#include "platform/odbc/OdbcHandle.h"
#include "source/DataAccess.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

struct OdbcSession;

// A forward-only result set, positioned on its first row when made. The
// values of the current row are read when the row is fetched.
class OdbcRecordset : public ado::Recordset {
public:
    OdbcRecordset(std::shared_ptr<OdbcSession> session, OdbcHandle statement, int maxRows);

    bool Eof() const override { return m_eof; }
    int FieldCount() const override { return int(m_names.size()); }
    QString FieldName(int index) const override;
    QVariant FieldValue(int index) const override;
    void MoveNext() override;
    qint64 RecordCount() const override { return m_recordCount; }

private:
    struct Column {
        SQLSMALLINT type = SQL_VARCHAR;
    };

    void fetch();
    QVariant readValue(SQLUSMALLINT column, SQLSMALLINT type);
    QVariant readText(SQLUSMALLINT column);
    QVariant readBinary(SQLUSMALLINT column);
    // The value's bytes, read piece by piece; nothing for a null.
    std::optional<QByteArray> readPieces(SQLUSMALLINT column, SQLSMALLINT cType,
                                         qsizetype terminatorBytes);
    [[noreturn]] void fail(const char* what) const;

    std::shared_ptr<OdbcSession> m_session;
    OdbcHandle m_statement;
    QStringList m_names;
    QList<Column> m_columns;
    QVariantList m_row;
    int m_maxRows;
    qint64 m_recordCount = -1;
    int m_fetched = 0;
    bool m_eof = true;
};
