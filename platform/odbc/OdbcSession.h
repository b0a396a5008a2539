#pragma once

#include "platform/odbc/OdbcHandle.h"

// The environment and connection handles one connection lives on. Result
// sets share it, so a result set stays usable after its connection object
// was released; the handles go when the last user does (the connection
// before its environment, by the order below).
struct OdbcSession {
    OdbcHandle environment;
    OdbcHandle connection;
    bool open = false;
};
