#pragma once

#include "platform/mail/store/DoNotMailList.h"

#include <QObject>
#include <QString>

#include <thread>

// Takes the addresses of a CSV file (DoNotMailCsv) into a sender's
// do-not-mail list on a thread of its own, with its own connection to the
// mailbox: a file of a hundred thousand addresses never holds up the
// window. Destroying it waits for the thread.
class DoNotMailImport : public QObject {
    Q_OBJECT

public:
    struct Result {
        DoNotMailList::Added added;
        qint64 skipped = 0; // lines without an address
        QString error;      // empty when the file was taken in
    };

    explicit DoNotMailImport(QObject* parent = nullptr);
    ~DoNotMailImport() override;

    // The work itself, on the calling thread.
    static Result run(const QString& file, const QString& storePath, const QString& sender);

    // Starts run on the import's thread; false while one is under way.
    bool start(const QString& file, const QString& storePath, const QString& sender);
    bool isRunning() const { return m_running; }

signals:
    // On the thread the import belongs to, once the file was taken in or failed.
    void finished(const DoNotMailImport::Result& result);

private:
    std::thread m_thread;
    bool m_running = false;
};
