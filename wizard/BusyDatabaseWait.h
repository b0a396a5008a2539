#pragma once

#include "source/DatabaseWait.h"

#include <QMetaObject>

#include <functional>

// The busy window's part in a database call on a worker thread: ESC in the
// window stops the call, once confirmStop (when given) agrees.
class BusyDatabaseWait : public DatabaseWait {
public:
    explicit BusyDatabaseWait(std::function<bool()> confirmStop = {});
    ~BusyDatabaseWait() override;
    BusyDatabaseWait(const BusyDatabaseWait&) = delete;
    BusyDatabaseWait& operator=(const BusyDatabaseWait&) = delete;

    void watch(std::function<void()> stop) override;
    void unwatch() override;

private:
    std::function<bool()> m_confirmStop;
    QMetaObject::Connection m_escape;
};
