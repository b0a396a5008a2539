#pragma once

#include "platform/component/CreateObject.h"
#include "platform/odbc/OdbcComponents.h"
#include "source/DataAccess.h"

#include <QFile>
#include <QString>

// The test database of the PostgreSQL server that the test run starts
// (tests/scripts/postgres.sh), reached through the program's own ODBC
// components.
class PostgresTestDatabase {
public:
    // Registers the ODBC components and reads the connection string the
    // server's start left; empty when no server runs.
    PostgresTestDatabase() {
        RegisterOdbcComponents();
        QFile file(qEnvironmentVariable("LETTERLOOM_PG_STATE") + QStringLiteral("/connection"));
        if (file.open(QIODevice::ReadOnly))
            m_connection = QString::fromUtf8(file.readAll()).trimmed();
    }

    bool isRunning() const { return !m_connection.isEmpty(); }
    const QString& connectionString() const { return m_connection; }

    // Runs one statement on a connection of its own; throws what the
    // connection throws.
    void run(const QString& statement) const {
        auto connection = CreateObjectAs<ado::Connection>(QStringLiteral("ADODB.Connection"));
        if (!connection)
            throw std::runtime_error("the data-access component is missing");
        connection->Open(m_connection);
        connection->Execute(statement);
    }

    // The first value of a statement's result as text, empty without rows.
    QString value(const QString& statement) const {
        auto connection = CreateObjectAs<ado::Connection>(QStringLiteral("ADODB.Connection"));
        if (!connection)
            throw std::runtime_error("the data-access component is missing");
        connection->Open(m_connection);
        auto set = connection->Execute(statement);
        return set->Eof() ? QString() : set->FieldValue(0).toString();
    }

    // Whether another session is running a statement that holds the text
    // (also while it waits for a lock). The driver may send more than the
    // statement, a BEGIN before it for one.
    bool statementActive(const QString& text) const {
        QString quoted = text;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        return value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                                    "AND pid <> pg_backend_pid() AND strpos(query, '%1') > 0")
                         .arg(quoted)) != QStringLiteral("0");
    }

private:
    QString m_connection;
};
