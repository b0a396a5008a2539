#include "source/DatabaseWait.h"

#include <QEventLoop>

#include <atomic>
#include <exception>
#include <thread>

bool RunDatabaseCall(DatabaseWait* wait, const std::function<void()>& work,
                     const std::function<void()>& cancel) {
    if (!wait) {
        work();
        return true;
    }
    QEventLoop loop;
    std::atomic<bool> finished = false;
    std::exception_ptr failure;
    bool stopped = false;
    // Watched before the call begins, so the window tells of the wait before
    // the call can be seen running. A stop comes only while the loop below
    // runs, on this thread.
    wait->watch([&stopped, &cancel] {
        if (stopped)
            return;
        stopped = true;
        cancel();
    });
    // The worker touches nothing of the window: it only posts the end of the
    // wait to this thread.
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!finished.load())
        loop.exec();
    wait->unwatch();
    worker.join();
    // A call the user stopped ends as stopped, whatever failure the stop
    // caused.
    if (stopped)
        return false;
    if (failure)
        std::rethrow_exception(failure);
    return true;
}
