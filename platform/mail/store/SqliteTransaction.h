#pragma once

#include "platform/mail/store/SqliteConnection.h"

// Holds a write transaction: BEGIN IMMEDIATE on construction, ROLLBACK on
// destruction unless commit() ran, so a failure on any way out changes nothing.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteConnection& connection) : m_connection(connection) {
        m_connection.exec("BEGIN IMMEDIATE");
    }
    ~SqliteTransaction() {
        if (!m_done) {
            try {
                m_connection.exec("ROLLBACK");
            } catch (const SqliteError&) {
                // Nothing more can be done: SQLite rolls back on its own when
                // the statement that failed already ended the transaction.
            }
        }
    }
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void commit() {
        m_connection.exec("COMMIT");
        m_done = true;
    }

private:
    SqliteConnection& m_connection;
    bool m_done = false;
};
