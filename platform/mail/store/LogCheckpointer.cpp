#include "platform/mail/store/LogCheckpointer.h"

#include "platform/mail/store/SqliteConnection.h"

#include <memory>

#include <pthread.h>

LogCheckpointer::LogCheckpointer(QString storePath)
    : m_storePath(std::move(storePath)), m_thread([this] { run(); }) {}

LogCheckpointer::~LogCheckpointer() {
    {
        std::lock_guard lock(m_mutex);
        m_end = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void LogCheckpointer::committed() {
    if (++m_commits < kCommitsPerCheckpoint)
        return;
    m_commits = 0;
    {
        std::lock_guard lock(m_mutex);
        m_due = true;
    }
    m_changed.notify_all();
}

void LogCheckpointer::run() {
    pthread_setname_np(pthread_self(), "mail checkpoint");
    std::unique_ptr<SqliteConnection> db;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_end || m_due; });
        if (m_end)
            return;
        m_due = false;
        lock.unlock();
        try {
            if (!db) {
                db = std::make_unique<SqliteConnection>(m_storePath);
                // Reading once makes the connection find the log.
                db->exec("SELECT count(*) FROM sqlite_master");
            }
            db->exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const SqliteError&) {
            db.reset(); // opened afresh for the next one
        }
        lock.lock();
    }
}
