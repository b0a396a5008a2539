#pragma once

#include "source/DataAccess.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class DatabaseWait;
struct ReceiverSourceSettings;

// The mail receiver source as the sendout reads it: opened once, then read
// row by row from its first data row to its end.
class RecordSource {
public:
    // The reader for the kind of source the settings describe; nothing is
    // opened until Open. A database source makes its connection with
    // makeConnection when it opens, and connects and runs its statement
    // through the wait (see RunDatabaseCall), which must outlive the source;
    // a workbook is opened through the wait as well.
    static std::unique_ptr<RecordSource> create(const ReceiverSourceSettings& settings,
                                                const ado::ConnectionMaker& makeConnection,
                                                DatabaseWait* wait = nullptr);

    enum class OpenResult {
        Opened,     // rows may follow
        OpenFailed, // the source could not be opened or queried
        Empty,      // the source holds no data row (no rows, or a header without its end)
        Stopped,    // the user stopped it while it connected or ran
    };
    enum class ReadResult {
        Row,    // row holds the next record
        NoRow,  // nothing to handle in this pass
        Failed, // reading failed; the rest of the source is void
    };

    virtual ~RecordSource() = default;

    // Opens the source and goes to its first data row. caption tells the user
    // what is being done.
    virtual OpenResult open(const std::function<void(const QString&)>& caption) = 0;
    // The next record. exhausted becomes true when nothing follows what this
    // call gave; a record that came with it is still to be handled.
    virtual ReadResult readNext(QStringList& row, bool& exhausted) = 0;
    // How much of the source has been read, from 0 to 1, where its size is
    // known.
    virtual std::optional<double> progress() const { return std::nullopt; }
    // Why opening or reading failed, in words for the user, where the source
    // knows more than that it failed; empty otherwise.
    virtual QString failure() const { return QString(); }
};
