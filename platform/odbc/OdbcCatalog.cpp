#include "platform/odbc/OdbcCatalog.h"

#include "platform/odbc/OdbcHandle.h"

namespace {

template <class Lister> QStringList listNames(SQLHENV environment, Lister lister) {
    QStringList names;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (int guard = 0; guard < 10000; ++guard) {
        SQLWCHAR name[512] = {};
        SQLSMALLINT nameLength = 0;
        SQLWCHAR attributes[2048] = {};
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN rc =
            lister(environment, direction, name, SQLSMALLINT(std::size(name)), &nameLength,
                   attributes, SQLSMALLINT(std::size(attributes)), &attributesLength);
        if (!SQL_SUCCEEDED(rc))
            break;
        names << fromSqlWChar(name);
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

} // namespace

std::optional<OdbcCatalog> OdbcCatalog::read() {
    OdbcHandle environment = OdbcHandle::allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    if (!environment ||
        !SQL_SUCCEEDED(SQLSetEnvAttr(environment.get(), SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
        return std::nullopt;
    OdbcCatalog catalog;
    catalog.drivers = listNames(environment.get(), SQLDriversW);
    catalog.dataSources = listNames(environment.get(), SQLDataSourcesW);
    return catalog;
}

bool IsFileDriver(const QString& driver) {
    for (const char* word : {"sqlite", "access", "dbase", "excel", "text", "paradox", "foxpro"})
        if (driver.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

QString ConnectionPair(const QString& key, const QString& value) {
    const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
                       !value.contains(QLatin1Char('}')) && !value.contains(QLatin1Char('=')) &&
                       value.trimmed() == value;
    if (plain)
        return key + QLatin1Char('=') + value;
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
    return key + QLatin1String("={") + escaped + QLatin1Char('}');
}
