#include "platform/mail/delivery/SecretServiceCall.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gio/gio.h>

void withSecretServiceDeadline(std::chrono::milliseconds timeout,
                               const std::function<void(GCancellable*)>& call) {
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finishedChanged.wait_for(lock, timeout, [&] { return finished; }))
            g_cancellable_cancel(cancellable);
    });
    call(cancellable);
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    finishedChanged.notify_one();
    watchdog.join();
    g_object_unref(cancellable);
}
