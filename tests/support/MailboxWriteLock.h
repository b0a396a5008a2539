#pragma once

#include "platform/mail/store/SqliteConnection.h"
#include "platform/mail/store/SqliteTransaction.h"

#include <QString>

// A second connection to the mailbox that holds its write lock while it
// lives, as a compaction or another copy of the program does: others read
// on, and their changes wait until their busy wait runs out.
class MailboxWriteLock {
public:
    explicit MailboxWriteLock(const QString& path) : m_db(path), m_transaction(patient(m_db)) {}

private:
    static SqliteConnection& patient(SqliteConnection& db) {
        db.exec("PRAGMA busy_timeout = 10000"); // the worker may be writing just now
        return db;
    }

    SqliteConnection m_db;
    SqliteTransaction m_transaction; // BEGIN IMMEDIATE; rolled back at the end
};
