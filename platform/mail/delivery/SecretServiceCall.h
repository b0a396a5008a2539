#pragma once

#include <chrono>
#include <functional>

typedef struct _GCancellable GCancellable;

// Runs one call of the secret service with the cancellable it is handed,
// cancelled after timeout, so a bus or a keyring that does not answer cannot
// hold the caller for long.
void withSecretServiceDeadline(std::chrono::milliseconds timeout,
                               const std::function<void(GCancellable*)>& call);
