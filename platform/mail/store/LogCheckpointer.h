#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// Checkpoints the mailbox's write-ahead log on a thread and connection of
// its own after every so many commits of the delivery. The delivery's own
// commits still checkpoint when the log has grown to SQLite's limit, which
// lets the log start over from its beginning, but then find little left to
// copy and sync: done on its commits alone, that work took a fair share of
// the delivery rate. A failed checkpoint is left to the next one.
class LogCheckpointer {
public:
    explicit LogCheckpointer(QString storePath);
    ~LogCheckpointer();
    LogCheckpointer(const LogCheckpointer&) = delete;
    LogCheckpointer& operator=(const LogCheckpointer&) = delete;

    // The delivery committed once more. Called from one thread only.
    void committed();

private:
    // About three pages per delivered mail: a checkpoint per 300 or so pages,
    // well before the 1000 at which a commit checkpoints.
    static constexpr int kCommitsPerCheckpoint = 100;

    void run();

    const QString m_storePath;
    int m_commits = 0; // used by the delivery thread only
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_due = false;
    bool m_end = false;
    std::thread m_thread; // last: starts after everything above exists
};
