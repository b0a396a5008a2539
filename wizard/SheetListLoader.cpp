#include "wizard/SheetListLoader.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

SheetListLoader::SheetListLoader(QObject* parent) : QObject(parent) {}

SheetListLoader::~SheetListLoader() {
    for (const std::shared_ptr<Run>& run : m_runs)
        run->stop = true;
    for (const std::shared_ptr<Run>& run : m_runs) {
        if (run->thread.joinable())
            run->thread.join();
    }
}

void SheetListLoader::start(const QString& path) {
    if (m_current)
        m_current->stop = true;
    auto run = std::make_shared<Run>();
    run->path = path;
    m_current = run;
    m_runs.push_back(run);
    // The worker touches nothing of the window: it posts its result.
    run->thread = std::thread([this, run] {
        SheetList list = SheetList::read(run->path, &run->stop);
        QMetaObject::invokeMethod(
            this, [this, run, list = std::move(list)]() mutable { done(run, std::move(list)); },
            Qt::QueuedConnection);
    });
}

void SheetListLoader::done(const std::shared_ptr<Run>& run, SheetList list) {
    // The worker has posted its last word; it ends at once.
    if (run->thread.joinable())
        run->thread.join();
    m_runs.erase(std::remove(m_runs.begin(), m_runs.end(), run), m_runs.end());
    if (run != m_current)
        return;
    m_current.reset();
    m_result = std::move(list);
    m_path = run->path;
    emit finished();
}

bool SheetListLoader::waitForFinished(int timeoutMs) {
    if (!m_current)
        return true;
    QEventLoop loop;
    connect(this, &SheetListLoader::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (timeoutMs >= 0)
        timer.start(timeoutMs);
    while (m_current && (timeoutMs < 0 || timer.isActive()))
        loop.exec();
    return !m_current;
}
