#include "wizard/SendoutThread.h"

#include "platform/dialogs/MessageBox.h"
#include "sendout/SendoutUi.h"
#include "wizard/BusyDatabaseWait.h"
#include "wizard/frmExeTask.h"

#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// Where ESC stands: not pressed, its question on the screen, or answered
// and not yet taken by the run.
enum class Esc { None, Asking, Stop, GoOn };

} // namespace

// The run's window on its own thread: the SendoutUi it is given and the wait
// of its database source, both called on the sendout's thread, and the
// window thread's side of them. m_mutex guards what both threads touch.
class SendoutThread::Bridge final : public SendoutUi, public DatabaseWait {
public:
    explicit Bridge(QWidget& window) : m_window(window) {}

    // On the sendout's thread.
    void setCaption(const QString& text) override {
        std::lock_guard lock(m_mutex);
        m_caption = text;
        postShow();
    }
    void setProgress(double fraction, const QString& timeLeft) override {
        std::lock_guard lock(m_mutex);
        m_progress = std::pair(fraction, timeLeft);
        postShow();
    }
    // The window thread handles its own events.
    void processEvents() override {}
    bool escPressed() const override {
        std::lock_guard lock(m_mutex);
        return m_esc != Esc::None;
    }
    // Waits until the question that ESC asked is answered.
    bool askStop() override {
        std::unique_lock lock(m_mutex);
        m_answered.wait(lock, [this] { return m_esc != Esc::Asking; });
        return m_esc == Esc::Stop;
    }
    void clearEsc() override {
        {
            std::lock_guard lock(m_mutex);
            m_esc = Esc::None;
        }
        QMetaObject::invokeMethod(
            &m_windowSide, [] { clearEscFlag(); }, Qt::QueuedConnection);
    }
    ContinueAnswer askContinue() override {
        MessageBox::Answer answer = MessageBox::Answer::Cancel;
        onWindowThread([&] {
            answer = MessageBox::questionWithCancel(&m_window, SendoutRun::kContinueQuestion);
        });
        switch (answer) {
        case MessageBox::Answer::Yes:
            return ContinueAnswer::Continue;
        case MessageBox::Answer::No:
            return ContinueAnswer::StartAgain;
        default:
            return ContinueAnswer::Cancel;
        }
    }
    void critical(const QString& text) override {
        onWindowThread([&] { MessageBox::critical(&m_window, text); });
    }
    void information(const QString& text) override {
        onWindowThread([&] { MessageBox::information(&m_window, text); });
    }
    void completed() override { m_completed = true; }
    void withMailApplication(const std::function<void()>& work) override { onWindowThread(work); }

    // The database wait, on the sendout's thread, where RunDatabaseCall
    // handles events while the call runs: a stop posted there reaches it.
    // The busy window says what is waited for before the wait begins.
    void watch(std::function<void()> stop) override {
        m_stop = std::move(stop);
        {
            std::lock_guard lock(m_mutex);
            m_watching = true;
        }
        onWindowThread([this] {
            showLatest();
            setHint(BusyDatabaseWait::kHint);
        });
    }
    void unwatch() override {
        {
            std::lock_guard lock(m_mutex);
            m_watching = false;
        }
        m_stop = nullptr;
        QMetaObject::invokeMethod(
            &m_windowSide, [] { setHint(QString()); }, Qt::QueuedConnection);
    }

    // On the window thread.
    void escapePressed() {
        {
            std::lock_guard lock(m_mutex);
            if (m_ended || m_esc != Esc::None)
                return;
            m_esc = Esc::Asking;
        }
        const bool stop = MessageBox::question(&m_window, SendoutRun::kStopQuestion);
        bool forTheCall = false;
        {
            std::lock_guard lock(m_mutex);
            // While the source connects or runs its statement, the answer is
            // the call's; otherwise it waits for the run's next look.
            forTheCall = m_watching;
            m_esc = forTheCall ? Esc::None : stop ? Esc::Stop : Esc::GoOn;
            if (forTheCall && stop && m_runSide)
                QMetaObject::invokeMethod(
                    m_runSide,
                    [this] {
                        if (m_stop)
                            m_stop();
                    },
                    Qt::QueuedConnection);
        }
        m_answered.notify_all();
        if (forTheCall)
            clearEscFlag();
    }
    // The sendout's thread begins and ends with these; runSide lives there.
    void runStarted(QObject* runSide) {
        std::lock_guard lock(m_mutex);
        m_runSide = runSide;
    }
    void runEnded() {
        std::lock_guard lock(m_mutex);
        m_runSide = nullptr;
        m_ended = true;
    }
    QObject& windowSide() { return m_windowSide; }

    std::atomic_bool m_completed = false;

private:
    static void clearEscFlag() {
        if (frmExeTask::isLoaded())
            frmExeTask::get().blnEscPressed = false;
    }
    static void setHint(const QString& text) {
        if (frmExeTask::isLoaded())
            frmExeTask::get().setHint(text);
    }

    // Runs work on the window thread and waits for it; what it throws is
    // thrown here. A question that ESC asked is answered first, so that
    // two boxes never stand over the window at once.
    void onWindowThread(const std::function<void()>& work) {
        {
            std::unique_lock lock(m_mutex);
            m_answered.wait(lock, [this] { return m_esc != Esc::Asking; });
        }
        std::exception_ptr failure;
        QMetaObject::invokeMethod(
            &m_windowSide,
            [&] {
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure)
            std::rethrow_exception(failure);
    }

    // Only the latest text and progress are shown: the run may change them
    // far more often than a window is drawn. Called with m_mutex held.
    void postShow() {
        if (m_showPosted)
            return;
        m_showPosted = true;
        QMetaObject::invokeMethod(
            &m_windowSide, [this] { showLatest(); }, Qt::QueuedConnection);
    }
    void showLatest() {
        std::optional<QString> caption;
        std::optional<std::pair<double, QString>> progress;
        {
            std::lock_guard lock(m_mutex);
            caption = std::exchange(m_caption, std::nullopt);
            progress = std::exchange(m_progress, std::nullopt);
            m_showPosted = false;
        }
        if (!frmExeTask::isLoaded())
            return;
        if (caption)
            frmExeTask::get().setCaption(*caption);
        if (progress)
            frmExeTask::get().setProgress(progress->first, progress->second);
    }

    QWidget& m_window;
    QObject m_windowSide; // lives on the window thread: what is posted there runs there
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    Esc m_esc = Esc::None;
    bool m_watching = false;
    QObject* m_runSide = nullptr; // set while the sendout's thread runs
    bool m_ended = false;         // ESC after the run's end asks nothing
    std::optional<QString> m_caption;
    std::optional<std::pair<double, QString>> m_progress;
    bool m_showPosted = false;
    std::function<void()> m_stop; // the sendout's thread only
};

SendoutThread::SendoutThread(QWidget& window, const Clock& clock, const MailboxMeasures& measures)
    : m_bridge(std::make_unique<Bridge>(window)), m_clock(clock), m_measures(measures) {
    // ESC counts from now on, also before the run's thread begins: the run
    // takes the answer after its first row.
    QObject::connect(&frmExeTask::get(), &frmExeTask::escapePressed, &m_bridge->windowSide(),
                     [this] { m_bridge->escapePressed(); });
}

SendoutThread::~SendoutThread() = default;

DatabaseWait& SendoutThread::databaseWait() {
    return *m_bridge;
}

bool SendoutThread::runCompleted() const {
    return m_bridge->m_completed;
}

SendoutRun::Outcome SendoutThread::run(SendoutRun::Setup setup) {
    SendoutRun::Outcome outcome = SendoutRun::Outcome::Failed;
    std::exception_ptr failure;
    std::atomic_bool finished = false;
    QEventLoop loop;
    // The thread touches nothing of the windows: the bridge carries what it
    // shows and asks to this thread.
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        QObject runSide;
        m_bridge->runStarted(&runSide);
        try {
            SendoutRun sendout(*m_bridge, m_clock, m_measures);
            outcome = sendout.run(std::move(setup));
        } catch (...) {
            failure = std::current_exception();
        }
        m_bridge->runEnded();
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    }));
    thread->setObjectName(QStringLiteral("sendout"));
    thread->start();
    while (!finished)
        loop.exec();
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
    return outcome;
}
