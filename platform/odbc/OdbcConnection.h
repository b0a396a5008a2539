#pragma once

#include "source/DataAccess.h"

#include <memory>

struct OdbcSession;

// The data-access component over the ODBC driver manager.
class OdbcConnection : public ado::Connection {
public:
    // Null when no ODBC environment can be made on this machine.
    static std::shared_ptr<OdbcConnection> create();

    void Open(const QString& connectionString) override;
    std::unique_ptr<ado::Recordset> Execute(const QString& statement, int maxRows = 0) override;
    QString DbmsName() const override;
    bool BeginTransaction() override;
    void RollbackTransaction() override;
    void Cancel() override;

    explicit OdbcConnection(std::shared_ptr<OdbcSession> session);
    ~OdbcConnection() override;

private:
    std::shared_ptr<OdbcSession> m_session;
};
