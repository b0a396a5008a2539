// The database preview on a real SQLite database through its ODBC driver,
// run on the calling thread and on a worker thread while the calling thread
// handles its events (as the wizard runs it), both measured in this run;
// prints milliseconds per preview and the ratio.
//
//   bench_DatabasePreview [previews]

#include "platform/component/CreateObject.h"
#include "platform/odbc/OdbcComponents.h"
#include "source/DatabasePreview.h"
#include "source/DatabaseWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {

// A wait whose user never asks to stop.
class PatientWait : public DatabaseWait {
public:
    void watch(std::function<void()>) override {}
    void unwatch() override {}
};

double millisecondsPerPreview(const ReceiverSourceSettings& source, int previews,
                              DatabaseWait* wait) {
    const ado::ConnectionMaker makeConnection =
        MakerByName<ado::Connection>(QStringLiteral("ADODB.Connection"));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < previews; ++i)
        if (DatabasePreview::load(source, makeConnection, {}, wait).outcome !=
            DatabasePreview::Outcome::Loaded)
            qFatal("the preview failed");
    return double(timer.nsecsElapsed()) / 1e6 / previews;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int previews = argc > 1 ? std::atoi(argv[1]) : 500;
    RegisterOdbcComponents();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("receivers.db"));
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE r (name TEXT, mail TEXT);"
                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 1000) "
                 "INSERT INTO r SELECT 'Name' || x, 'r' || x || '@example.org' FROM c;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const auto source = ReceiverSourceSettings::dataSource(
        QStringLiteral("DRIVER={SQLite3};Database=%1;NoCreat=1").arg(file),
        QStringLiteral("SELECT name, mail FROM r ORDER BY mail"));

    PatientWait wait;
    millisecondsPerPreview(source, 10, nullptr); // warm the driver and the file
    const double inline_ = millisecondsPerPreview(source, previews, nullptr);
    const double worker = millisecondsPerPreview(source, previews, &wait);
    std::printf("previews: %d\n", previews);
    std::printf("on the calling thread: %.3f ms per preview\n", inline_);
    std::printf("on a worker thread:    %.3f ms per preview\n", worker);
    std::printf("ratio worker/calling:  %.2f\n", worker / inline_);
    return 0;
}
