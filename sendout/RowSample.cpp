#include "sendout/RowSample.h"

#include "source/RecordSource.h"

namespace RowSample {

namespace {
// How often the reading asks whether to stop.
constexpr int kRowsBetweenStops = 200;
} // namespace

Result read(RecordSource& source, qint64 number, const std::function<void(const QString&)>& caption,
            const std::function<bool()>& stop) {
    Result result;
    switch (source.open(caption)) {
    case RecordSource::OpenResult::Opened:
        break;
    case RecordSource::OpenResult::OpenFailed:
        result.outcome = Outcome::OpenFailed;
        return result;
    case RecordSource::OpenResult::Empty:
        result.outcome = Outcome::Empty;
        return result;
    case RecordSource::OpenResult::Stopped:
        result.outcome = Outcome::Stopped;
        return result;
    }
    caption(QStringLiteral("Looking for row %1...").arg(number));
    int sinceStop = 0;
    for (;;) {
        bool exhausted = false;
        const RecordSource::ReadResult read = source.readNext(result.row, exhausted);
        if (read == RecordSource::ReadResult::Failed) {
            result.outcome = Outcome::ReadFailed;
            return result;
        }
        if (read == RecordSource::ReadResult::Row && ++result.rowsRead == number) {
            result.outcome = Outcome::Found;
            return result;
        }
        if (exhausted) {
            result.row.clear();
            result.outcome = Outcome::Beyond;
            return result;
        }
        if (++sinceStop >= kRowsBetweenStops) {
            sinceStop = 0;
            caption(QStringLiteral("Looking for row %1... %2 rows read")
                        .arg(number)
                        .arg(result.rowsRead));
            if (stop()) {
                result.outcome = Outcome::Stopped;
                return result;
            }
        }
    }
}

} // namespace RowSample
