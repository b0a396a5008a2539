#pragma once

#include "sendout/SendoutRun.h"
#include "source/DatabaseWait.h"

#include <memory>

class Clock;
class MailboxMeasures;
class QWidget;

// Runs a sendout on a thread of its own while the window thread goes on
// handling its events: the main window and the busy window repaint and move,
// and ESC is answered at once. The run's texts reach the busy window, its
// questions and messages are shown on the window thread over the main window
// while the run waits for the answer, and the mail application's objects are
// used on the window thread only (SendoutUi::withMailApplication).
//
// ESC asks "Are you sure that you want to stop the sendout?" right away; the
// run finishes the row in hand and waits for the answer before its next row.
// While the run's database source connects or runs its statement, Yes stops
// that call (see databaseWait()).
class SendoutThread {
public:
    // The busy window must be loaded from now until the run ended; ESC in it
    // counts from now on. Messages go over window.
    SendoutThread(QWidget& window, const Clock& clock, const MailboxMeasures& measures);
    ~SendoutThread();
    SendoutThread(const SendoutThread&) = delete;
    SendoutThread& operator=(const SendoutThread&) = delete;

    // The wait to give the run's record source: its database calls run on
    // the sendout's thread, and ESC stops them.
    DatabaseWait& databaseWait();
    // Runs the sendout to its end on its thread and returns once it ended;
    // the window thread's events are handled meanwhile.
    SendoutRun::Outcome run(SendoutRun::Setup setup);
    // The run completed (SendoutUi::completed).
    bool runCompleted() const;

private:
    class Bridge;
    std::unique_ptr<Bridge> m_bridge;
    const Clock& m_clock;
    const MailboxMeasures& m_measures;
};
