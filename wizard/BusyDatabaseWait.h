#pragma once

#include "source/DatabaseWait.h"

#include <QMetaObject>
#include <QString>

#include <functional>

// The busy window's part in a database call on a worker thread: ESC in the
// window stops the call, once confirmStop (when given) agrees. While the
// call runs, the window says so.
class BusyDatabaseWait : public DatabaseWait {
public:
    static inline const QString kHint = QStringLiteral("Press ESC to stop waiting.");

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
