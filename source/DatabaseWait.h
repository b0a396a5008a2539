#pragma once

#include <functional>

// The window's part in a database call that runs on a worker thread: while
// the call runs the window goes on handling its events, and a stop the user
// asks for reaches the call through the function handed to watch.
class DatabaseWait {
public:
    virtual ~DatabaseWait() = default;
    // From now until unwatch, stop is to be called on the window's thread
    // when the user asks to stop the call; calling it again does no harm.
    virtual void watch(std::function<void()> stop) = 0;
    virtual void unwatch() = 0;
};

// Runs work on a thread of its own and returns once it has ended, handling
// the calling thread's events meanwhile; cancel runs on the calling thread
// when the user asks to stop, and must make work end soon. Without a wait,
// work runs on the calling thread. False when the user asked to stop,
// whether or not work ended by itself or failed; otherwise what work throws
// is thrown here.
bool RunDatabaseCall(DatabaseWait* wait, const std::function<void()>& work,
                     const std::function<void()>& cancel);
