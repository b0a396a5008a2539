#include "wizard/BusyDatabaseWait.h"

#include "wizard/frmExeTask.h"

BusyDatabaseWait::BusyDatabaseWait(std::function<bool()> confirmStop)
    : m_confirmStop(std::move(confirmStop)) {}

BusyDatabaseWait::~BusyDatabaseWait() {
    unwatch();
}

void BusyDatabaseWait::watch(std::function<void()> stop) {
    unwatch();
    frmExeTask& window = frmExeTask::get();
    window.setHint(kHint);
    m_escape = QObject::connect(&window, &frmExeTask::escapePressed, &window,
                                [this, stop = std::move(stop)] {
                                    if (!m_confirmStop || m_confirmStop())
                                        stop();
                                });
}

void BusyDatabaseWait::unwatch() {
    if (!m_escape)
        return;
    QObject::disconnect(m_escape);
    m_escape = {};
    if (frmExeTask::isLoaded())
        frmExeTask::get().setHint(QString());
}
