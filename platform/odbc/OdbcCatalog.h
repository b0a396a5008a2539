#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the ODBC installer knows: the installed drivers and data sources.
struct OdbcCatalog {
    QStringList drivers;
    QStringList dataSources;

    // Nothing when the installer information cannot be read.
    static std::optional<OdbcCatalog> read();
};

// Whether a driver reads a database file rather than talking to a server.
bool IsFileDriver(const QString& driver);

// One "key=value" pair of a connection string, the value braced when it
// holds characters that would end or confuse the pair.
QString ConnectionPair(const QString& key, const QString& value);
