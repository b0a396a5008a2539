#pragma once

// Runs a sendout the way the wizard's Finish does: on its own thread
// (SendoutThread) under the busy window, while the window thread handles
// its events; a timer on the window thread records the longest gap between
// two turns of its event loop. Message boxes are answered without a window:
// the continue question with No, the others with OK.

#include "mailbox/MailboxMeasures.h"
#include "platform/dialogs/MessageBox.h"
#include "sendout/SendoutRun.h"
#include "sendout/SteadyClock.h"
#include "wizard/SendoutThread.h"
#include "wizard/frmExeTask.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <vector>

namespace bench {

// The longest time between two turns of this thread's event loop while it
// lives, from a timer that asks for a turn every few milliseconds.
class EventLoopGaps {
public:
    EventLoopGaps() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    // Including the last stretch up to now.
    double longestMs() const {
        return double(std::max(m_longest, m_clock.nsecsElapsed() - m_last)) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

struct WizardSendoutResult {
    double seconds = 0;      // from Finish to the end of the run
    double longestGapMs = 0; // of the window thread's event loop meanwhile
    QStringList messages;    // the boxes shown, in order
};

inline WizardSendoutResult runAsTheWizard(SendoutRun::Setup setup,
                                          const MailboxMeasures& measures) {
    WizardSendoutResult result;
    QWidget window;
    window.show();
    frmExeTask::setOwner(&window);
    const MessageBox::Handler before =
        MessageBox::setHandler([&result](const MessageBox::Request& request) {
            result.messages << request.text;
            return request.withCancel ? MessageBox::Answer::No : MessageBox::Answer::Ok;
        });
    {
        EventLoopGaps gaps;
        QElapsedTimer timer;
        timer.start();
        {
            BusyScope busy(QStringLiteral("Communicating with Microsoft Outlook..."));
            const SteadyClock clock;
            SendoutThread sendout(window, clock, measures);
            sendout.run(std::move(setup));
        }
        result.seconds = timer.nsecsElapsed() / 1e9;
        result.longestGapMs = gaps.longestMs();
    }
    MessageBox::setHandler(before);
    frmExeTask::setOwner(nullptr);
    return result;
}

// Mean and sample standard deviation of a list of figures.
struct Spread {
    double mean = 0;
    double deviation = 0;
    double min = 0;
    double max = 0;
};

inline Spread spreadOf(const std::vector<double>& values) {
    Spread s;
    if (values.empty())
        return s;
    s.min = s.max = values.front();
    for (double v : values) {
        s.mean += v;
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
    }
    s.mean /= double(values.size());
    double variance = 0;
    for (double v : values)
        variance += (v - s.mean) * (v - s.mean);
    s.deviation = values.size() > 1 ? std::sqrt(variance / double(values.size() - 1)) : 0;
    return s;
}

inline void printSpread(const char* what, const std::vector<double>& values) {
    const Spread s = spreadOf(values);
    std::printf("%s over %d rounds: mean %.3f, standard deviation %.3f, min %.3f, max %.3f\n", what,
                int(values.size()), s.mean, s.deviation, s.min, s.max);
}

} // namespace bench
