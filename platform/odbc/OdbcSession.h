#pragma once

#include "platform/odbc/OdbcHandle.h"

#include <mutex>

// The environment and connection handles one connection lives on. Result
// sets share it, so a result set stays usable after its connection object
// was released; the handles go when the last user does (the connection
// before its environment, by the order below). An open transaction is rolled
// back before the connection closes.
struct OdbcSession {
    OdbcSession() = default;
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;
    ~OdbcSession() {
        if (inTransaction)
            SQLEndTran(SQL_HANDLE_DBC, connection.get(), SQL_ROLLBACK);
    }

    OdbcHandle environment;
    OdbcHandle connection;
    bool open = false;
    bool inTransaction = false;

    // The statement that runs now, for a cancel from another thread, and
    // whether a cancel was asked for; both under cancelLock.
    std::mutex cancelLock;
    SQLHSTMT running = SQL_NULL_HANDLE;
    bool cancelled = false;
};
