#pragma once

#include "describe/ColumnRole.h"
#include "letter/SendoutRecord.h"
#include "sendout/SendoutState.h"
#include "source/ReceiverSourceSettings.h"
#include "source/RecordSource.h"

#include <QDateTime>
#include <QLocale>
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
// ESC was pressed. The record writes the rows in groups (every kGroupRows
// rows or kGroupSeconds, whichever comes first), and before the run waits
// for the user.
// The run touches the mail application's objects only through
// SendoutUi::withMailApplication, so it can run on a thread of its own.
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
        // The sender's do-not-mail list: a row to an address on it makes no
        // mail, and is counted and recorded as skipped. None: every row is
        // mailed (the user chose to ignore the list, or there is none).
        std::unique_ptr<DoNotMailCheck> doNotMail;
        // The rows are queued and recorded at once; their mails wait in the
        // Outbox until then. Invalid: they go at once. Needs a record.
        QDateTime startAt;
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
    static inline const QString kStartLaterFailed = QStringLiteral(
        "This mail application cannot hold the mails until a later time: start the sendout "
        "at once, or set up the mail component that keeps a record of the sendouts.");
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
    // Said after the success message when the mails wait for a later start.
    static QString waitingText(const QDateTime& startAt, const QLocale& locale);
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

    static constexpr qint64 kGroupRows = 100;
    static constexpr double kGroupSeconds = 0.1;

private:
    // Has the record write the rows since the group before; a letter that
    // could not be stored after all counts as skipped, not sent.
    void writeGroup(SendoutRecord& record);

    qint64 m_groupRows = 0;
    double m_groupStart = 0;
    SendoutUi& m_ui;
    const Clock& m_clock;
    const MailboxMeasures& m_measures;
};
