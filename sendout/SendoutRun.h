#pragma once

#include "describe/ColumnRole.h"
#include "letter/SendoutRecord.h"
#include "sendout/SendoutState.h"
#include "source/ReceiverSourceSettings.h"
#include "source/RecordSource.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Clock;
class MailboxMeasures;
class SendoutUi;
namespace outlook {
class Application;
}

// One sendout: for every row of the source, the address check, the row's
// letter (see RowLetter) with the check of its role cells, and the letter
// queued through the record, or, without a record, given to a copy of the
// draft that is sent.
// Every tenth sent mail it lets window events run, shows the statistics and
// holds while the mailbox is over its limits; after every row it asks whether
// ESC was pressed.
class SendoutRun {
public:
    // Cancelled: the user went back from the question whether to continue an
    // earlier sendout; nothing was read or sent.
    enum class Outcome { Completed, Stopped, Failed, Cancelled };

    struct Setup {
        std::shared_ptr<outlook::Application> outlook;
        // The entry id of the selected draft; none when no draft is selected.
        std::optional<QString> draftEntryId;
        std::unique_ptr<RecordSource> source;
        // The display names of the columns in order, and the e-mail column
        // (from 1).
        QStringList columnNames;
        int emailColumn = 0;
        // The columns whose cells give each mail its copy, blind-copy and
        // reply addresses and its attachments; a row whose entries fail their
        // check is skipped. Relative file names are taken from
        // attachmentFolder; without one, only full paths are accepted.
        RoleColumns roles;
        QString attachmentFolder;
        // Where the run records itself and finds an unfinished earlier run of
        // the same source and draft; none: no record, nothing to continue.
        std::unique_ptr<SendoutRecord> record;
        // The source as the record describes it.
        ReceiverSourceSettings sourceSettings;
    };

    static inline const QString kLocateFailed =
        QStringLiteral("There was a problem locating the draft selected!");
    static inline const QString kOpenFailed =
        QStringLiteral("There was an error opening the mail receiver source!");
    static inline const QString kReadFailed =
        QStringLiteral("There was an error reading the mail receiver source!");
    static inline const QString kSucceeded =
        QStringLiteral("Letterloom has successfully performed the sendout!");
    static inline const QString kRecordFailed =
        QStringLiteral("There was an error writing the record of the sendout to the mailbox!");
    static inline const QString kStopQuestion =
        QStringLiteral("Are you sure that you want to stop the sendout?");
    static inline const QString kContinueQuestion = QStringLiteral(
        "An earlier sendout of this mail receiver source with this draft did not finish. "
        "The earlier sendout can be continued: the rows it already sent are skipped.\n\n"
        "Yes continues the earlier sendout, No starts a new sendout from the first row, "
        "Cancel goes back.");

    // The success message; the rows passed over as already sent are told
    // only when there are any.
    static QString succeededText(qint64 alreadySent);
    // A failure message followed by the source's own reason, where it gave one.
    static QString withReason(const QString& message, const QString& reason);

    SendoutRun(SendoutUi& ui, const Clock& clock, const MailboxMeasures& measures);

    // Runs to the end, a stop or a failure, having told the user; everything
    // it opened is released when it returns.
    Outcome run(Setup setup);

    qint64 lngSent = 0;
    qint64 lngSkipped = 0;
    qint64 lngSinceCheck = 0;
    // Rows passed over because the sendout this run continues already sent them.
    qint64 lngAlreadySent = 0;
    SendoutState state = SendoutState::Running;

private:
    SendoutUi& m_ui;
    const Clock& m_clock;
    const MailboxMeasures& m_measures;
};
