#include "platform/odbc/OdbcConnection.h"

#include "platform/odbc/OdbcRecordset.h"
#include "platform/odbc/OdbcSession.h"

namespace {

// How long opening a connection may take before the driver gives up.
constexpr SQLULEN kLoginTimeoutSeconds = 20;

[[noreturn]] void fail(const QString& what, const OdbcHandle& handle) {
    const QString details = handle.diagnostics();
    throw ado::Error((details.isEmpty() ? what : what + QLatin1Char('\n') + details).toStdString());
}

} // namespace

std::shared_ptr<OdbcConnection> OdbcConnection::create() {
    auto session = std::make_shared<OdbcSession>();
    session->environment = OdbcHandle::allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    if (!session->environment)
        return nullptr;
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(session->environment.get(), SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
        return nullptr;
    session->connection = OdbcHandle::allocate(SQL_HANDLE_DBC, session->environment.get());
    if (!session->connection)
        return nullptr;
    return std::make_shared<OdbcConnection>(std::move(session));
}

OdbcConnection::OdbcConnection(std::shared_ptr<OdbcSession> session)
    : m_session(std::move(session)) {}

OdbcConnection::~OdbcConnection() = default;

void OdbcConnection::Open(const QString& connectionString) {
    if (m_session->open)
        throw ado::Error("the connection is already open");
    {
        const std::lock_guard lock(m_session->cancelLock);
        if (m_session->cancelled)
            throw ado::Error("opening the connection was stopped");
    }
    SQLSetConnectAttr(m_session->connection.get(), SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
    std::u16string text = toSqlWChar(connectionString);
    SQLWCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    const SQLRETURN rc = SQLDriverConnectW(
        m_session->connection.get(), nullptr, reinterpret_cast<SQLWCHAR*>(text.data()),
        SQLSMALLINT(text.size()), completed, SQLSMALLINT(std::size(completed)), &completedLength,
        SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc))
        fail(QStringLiteral("The connection could not be opened."), m_session->connection);
    m_session->open = true;
    const std::lock_guard lock(m_session->cancelLock);
    if (m_session->cancelled)
        throw ado::Error("opening the connection was stopped");
}

std::unique_ptr<ado::Recordset> OdbcConnection::Execute(const QString& statement, int maxRows) {
    if (!m_session->open)
        throw ado::Error("the connection is not open");
    OdbcHandle handle = OdbcHandle::allocate(SQL_HANDLE_STMT, m_session->connection.get());
    if (!handle)
        fail(QStringLiteral("No statement could be made."), m_session->connection);
    if (maxRows > 0)
        SQLSetStmtAttr(handle.get(), SQL_ATTR_MAX_ROWS,
                       reinterpret_cast<SQLPOINTER>(SQLULEN(maxRows)), 0);
    std::u16string text = toSqlWChar(statement);
    {
        const std::lock_guard lock(m_session->cancelLock);
        if (m_session->cancelled)
            throw ado::Error("the statement was stopped");
        m_session->running = handle.get();
    }
    const SQLRETURN rc = SQLExecDirectW(handle.get(), reinterpret_cast<SQLWCHAR*>(text.data()),
                                        SQLINTEGER(text.size()));
    {
        // No cancel may reach the handle once it leaves this call.
        const std::lock_guard lock(m_session->cancelLock);
        m_session->running = SQL_NULL_HANDLE;
    }
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        fail(QStringLiteral("The statement failed."), handle);
    return std::make_unique<OdbcRecordset>(m_session, std::move(handle), maxRows);
}

QString OdbcConnection::DbmsName() const {
    if (!m_session->open)
        return QString();
    SQLWCHAR name[256] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(
            SQLGetInfoW(m_session->connection.get(), SQL_DBMS_NAME, name, sizeof(name), &length)))
        return QString();
    return fromSqlWChar(name);
}

bool OdbcConnection::BeginTransaction() {
    if (!m_session->open)
        throw ado::Error("the connection is not open");
    if (m_session->inTransaction)
        return true;
    SQLUSMALLINT capable = SQL_TC_NONE;
    if (!SQL_SUCCEEDED(SQLGetInfoW(m_session->connection.get(), SQL_TXN_CAPABLE, &capable,
                                   sizeof(capable), nullptr)) ||
        capable == SQL_TC_NONE)
        return false;
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(m_session->connection.get(), SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                         SQL_IS_UINTEGER)))
        return false;
    m_session->inTransaction = true;
    return true;
}

void OdbcConnection::RollbackTransaction() {
    if (!m_session->inTransaction)
        return;
    m_session->inTransaction = false;
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, m_session->connection.get(), SQL_ROLLBACK);
    SQLSetConnectAttr(m_session->connection.get(), SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
    if (!SQL_SUCCEEDED(rc))
        fail(QStringLiteral("The transaction could not be rolled back."), m_session->connection);
}

void OdbcConnection::Cancel() {
    const std::lock_guard lock(m_session->cancelLock);
    m_session->cancelled = true;
    if (m_session->running != SQL_NULL_HANDLE)
        SQLCancel(m_session->running);
}
