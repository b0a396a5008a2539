#pragma once

#include "source/SheetList.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Reads what page 1 shows of a chosen file (whether it is a workbook, and
// its sheets) on a worker thread, so the window never waits on the file.
// A newer request stops the one before it; only the newest one's result is
// kept and told.
class SheetListLoader : public QObject {
    Q_OBJECT
public:
    explicit SheetListLoader(QObject* parent = nullptr);
    // Stops every read under way and waits for it to end.
    ~SheetListLoader() override;

    void start(const QString& path);
    bool isRunning() const { return m_current != nullptr; }
    // Handles the window's events until the newest read is in, or until
    // timeoutMs have passed (never, when it is negative); true once it is in.
    bool waitForFinished(int timeoutMs = -1);

    // The newest result, and the file it is of.
    const SheetList& result() const { return m_result; }
    const QString& path() const { return m_path; }

signals:
    void finished();

private:
    struct Run {
        QString path;
        std::atomic<bool> stop = false;
        std::thread thread;
    };

    void done(const std::shared_ptr<Run>& run, SheetList list);

    std::vector<std::shared_ptr<Run>> m_runs;
    std::shared_ptr<Run> m_current;
    SheetList m_result;
    QString m_path;
};
