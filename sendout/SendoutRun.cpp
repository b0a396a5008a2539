#include "sendout/SendoutRun.h"

#include "describe/isValidEMail.h"
#include "letter/Outlook.h"
#include "letter/RowLetter.h"
#include "sendout/Clock.h"
#include "sendout/DoNotMailFilter.h"
#include "sendout/MailboxGuard.h"
#include "sendout/ProgressEstimate.h"
#include "sendout/SendoutStatistics.h"
#include "sendout/SendoutUi.h"
#include "source/RecordSource.h"

namespace {

// Everything a run holds, released in reverse order on every way out.
struct RunObjects {
    std::shared_ptr<outlook::NameSpace> ns;
    std::shared_ptr<outlook::MailItem> draft;
    // The draft's letter, read once; every row's letter is made from it.
    RowLetter::Draft draftLetter;
    RowLetter::Columns columns;
    std::unique_ptr<RecordSource> source;
    std::unique_ptr<DoNotMailCheck> doNotMail;
};

SendoutRecord::Work workOf(const SendoutRun::Setup& setup, const Letter& draft,
                           const QString& draftEntryId) {
    const ReceiverSourceSettings& source = setup.sourceSettings;
    SendoutRecord::Work work;
    work.textFile = source.kind != ReceiverSourceSettings::Kind::DataSource;
    if (source.kind == ReceiverSourceSettings::Kind::TextFile) {
        work.source = source.fileName;
        work.rowSeparator = source.rowSeparator;
        work.columnSeparator = source.columnSeparator;
        work.headerRow = source.firstRowHoldsNames;
    } else if (source.kind == ReceiverSourceSettings::Kind::Spreadsheet) {
        work.source = source.fileName;
        work.sheet = source.sheetName;
        work.headerRow = source.firstRowHoldsNames;
    } else {
        work.source = SendoutRecord::withoutPasswords(source.connectionString);
        work.statement = source.statement;
    }
    work.columns = setup.columnNames;
    work.emailColumn = setup.emailColumn;
    work.draftEntryId = draftEntryId;
    work.draftSubject = draft.subject;
    work.draftHash = SendoutRecord::draftHash(draft.subject, draft.htmlBody);
    work.startAt = setup.startAt;
    return work;
}

// Ends the record on every way out of the run.
struct RecordEnd {
    SendoutRecord* record = nullptr;
    SendoutRecord::Ending ending = SendoutRecord::Ending::Failed;
    const qint64& rowsRead;
    const qint64& alreadySent;
    ~RecordEnd() { finish(ending); }
    void finish(SendoutRecord::Ending how) {
        if (record)
            record->end(how, rowsRead, alreadySent);
        record = nullptr;
    }
};

// A send that failed leaves the copy in Deleted Items, saved as it was.
void discardUnsent(outlook::NameSpace& ns, const std::shared_ptr<outlook::MailItem>& copy) {
    try {
        copy->Save();
        if (auto deleted = ns.GetDefaultFolder(outlook::olFolderDeletedItems))
            copy->Move(*deleted);
    } catch (const std::exception&) {
        // The copy stays where it is; the row counts as skipped all the same.
    }
}

// What became of a row whose address passed its check.
struct RowFate {
    enum Kind { Sent, Skipped, CopyFailed };
    Kind kind = Sent;
    SendoutRecord::Skip why = SendoutRecord::Skip::SendFailed;
    QString reason;

    static RowFate skipped(SendoutRecord::Skip why, QString reason = QString()) {
        return {Skipped, why, std::move(reason)};
    }
};

// Without a record the letter goes the way of any mail: a copy of the draft
// is given the letter and sent. A copy that fails before Send is the
// caller's to report.
RowFate sendCopy(RunObjects& held, const Letter& letter) {
    std::shared_ptr<outlook::MailItem> copy;
    try {
        copy = held.draft->Copy();
        if (!copy)
            throw outlook::Error("no copy");
        RowLetter::applyText(letter, *copy);
    } catch (const std::exception&) {
        RowFate failed;
        failed.kind = RowFate::CopyFailed;
        return failed;
    }
    try {
        RowLetter::attachFiles(letter, *copy);
    } catch (const std::exception& error) {
        // The file changed since its check: the copy is dropped unsent, as a
        // row refused by the check makes none.
        return RowFate::skipped(SendoutRecord::Skip::Attachment,
                                QString::fromStdString(error.what()));
    }
    try {
        copy->Send();
        return RowFate();
    } catch (const std::exception& error) {
        discardUnsent(*held.ns, copy);
        return RowFate::skipped(SendoutRecord::Skip::SendFailed, QString::fromUtf8(error.what()));
    }
}

// The mail of one row: its letter made from the draft's and checked, kept
// from the do-not-mail list, then queued through the record where there is
// one. A row refused by a check makes no mail.
RowFate sendRow(SendoutUi& ui, RunObjects& held, const QStringList& row, SendoutRecord* record,
                SendoutRecord::Row recorded) {
    RowLetter::Made made = RowLetter::make(held.draftLetter, held.columns, row);
    if (!made.problems.isEmpty()) {
        const RowExtras::Problem& first = made.problems.first();
        return RowFate::skipped(first.kind == RowExtras::Problem::Kind::Address
                                    ? SendoutRecord::Skip::InvalidAddress
                                    : SendoutRecord::Skip::Attachment,
                                first.reason);
    }
    if (held.doNotMail) {
        const DoNotMailFilter::Verdict verdict =
            DoNotMailFilter(*held.doNotMail).apply(made.letter);
        if (verdict.skip)
            return RowFate::skipped(SendoutRecord::Skip::DoNotMail, verdict.reason);
        recorded.note = verdict.note;
    }
    if (!record) {
        RowFate fate;
        ui.withMailApplication([&] { fate = sendCopy(held, made.letter); });
        return fate;
    }
    try {
        record->queue(made.letter, recorded);
        return RowFate();
    } catch (const std::exception& error) {
        // The reason (a file gone since its check, an address the mail side
        // cannot use) stays with the row in the record.
        record->discard(made.letter);
        return RowFate::skipped(SendoutRecord::Skip::SendFailed, QString::fromUtf8(error.what()));
    }
}

} // namespace

QString SendoutRun::withReason(const QString& message, const QString& reason) {
    return reason.isEmpty() ? message : message + QStringLiteral("\n\n") + reason;
}

QString SendoutRun::succeededText(qint64 alreadySent) {
    if (alreadySent == 0)
        return kSucceeded;
    return kSucceeded + QStringLiteral(" %1 items were skipped as already sent.").arg(alreadySent);
}

QString SendoutRun::waitingText(const QDateTime& startAt, const QLocale& locale) {
    return QStringLiteral(" The mails wait in the Outbox until %1.")
        .arg(locale.toString(startAt.toLocalTime(), QLocale::ShortFormat));
}

SendoutRun::SendoutRun(SendoutUi& ui, const Clock& clock, const MailboxMeasures& measures)
    : m_ui(ui), m_clock(clock), m_measures(measures) {}

void SendoutRun::writeGroup(SendoutRecord& record) {
    const qint64 failed = record.writeGroup();
    lngSent -= failed;
    lngSkipped += failed;
    m_groupRows = 0;
    m_groupStart = m_clock.seconds();
}

SendoutRun::Outcome SendoutRun::run(Setup setup) {
    RunObjects held;
    held.source = std::move(setup.source);
    held.doNotMail = std::move(setup.doNotMail);
    std::unique_ptr<SendoutRecord> record = std::move(setup.record);
    qint64 rowsRead = 0;
    lngAlreadySent = 0;
    struct Finalize {
        SendoutUi& ui;
        RunObjects& held;
        std::shared_ptr<outlook::Application>& outlook;
        ~Finalize() {
            ui.setCaption(QStringLiteral("Finalizing"));
            held.source.reset();
            held.doNotMail.reset();
            // The mail application's objects go where they live.
            ui.withMailApplication([this] {
                held.draft.reset();
                held.ns.reset();
                outlook.reset();
            });
        }
    } finalize{m_ui, held, setup.outlook};

    m_ui.setCaption(QStringLiteral("Communicating with Microsoft Outlook..."));
    bool located = false;
    m_ui.withMailApplication([&] {
        try {
            if (!setup.outlook)
                throw outlook::Error("no mail application");
            held.ns = setup.outlook->GetNamespace(QStringLiteral("MAPI"));
            if (!held.ns || !setup.draftEntryId)
                throw outlook::Error("no draft selected");
            held.draft = held.ns->GetItemFromID(*setup.draftEntryId);
            if (!held.draft)
                throw outlook::Error("no draft");
            held.draftLetter =
                RowLetter::Draft::of(RowLetter::ofItem(*held.draft), setup.columnNames);
            located = true;
        } catch (const std::exception&) {
        }
    });
    if (!located) {
        m_ui.critical(kLocateFailed);
        return Outcome::Failed;
    }
    // Before anything is read or recorded: no row may get a half-chosen letter.
    if (!held.draftLetter.problems().isEmpty()) {
        m_ui.critical(held.draftLetter.problemsText());
        return Outcome::Failed;
    }

    SendoutRecord::Work work;
    bool continuing = false;
    if (record) {
        try {
            work = workOf(setup, held.draftLetter.letter, *setup.draftEntryId);
            if (record->hasUnfinished(work)) {
                switch (m_ui.askContinue()) {
                case SendoutUi::ContinueAnswer::Continue:
                    continuing = true;
                    break;
                case SendoutUi::ContinueAnswer::StartAgain:
                    break;
                case SendoutUi::ContinueAnswer::Cancel:
                    return Outcome::Cancelled;
                }
            }
        } catch (const std::exception&) {
            // A record that cannot be read offers nothing to continue; the
            // run sends without one.
            record.reset();
        }
    }

    // Without a record a mail is sent as any mail is, at once.
    if (setup.startAt.isValid() && !record) {
        m_ui.critical(kStartLaterFailed);
        return Outcome::Failed;
    }
    if (!held.source) {
        m_ui.critical(kOpenFailed);
        return Outcome::Failed;
    }
    switch (held.source->open([this](const QString& text) { m_ui.setCaption(text); })) {
    case RecordSource::OpenResult::Opened:
        break;
    case RecordSource::OpenResult::OpenFailed:
        m_ui.critical(withReason(kOpenFailed, held.source->failure()));
        return Outcome::Failed;
    case RecordSource::OpenResult::Empty:
        m_ui.critical(kReadFailed);
        return Outcome::Failed;
    case RecordSource::OpenResult::Stopped:
        return Outcome::Stopped;
    }

    // From here on the run is recorded. A record that cannot be begun would
    // leave nothing to continue from, or repeat rows already sent: the run
    // sends nothing.
    if (record) {
        try {
            record->begin(work, continuing);
        } catch (const std::exception&) {
            m_ui.critical(kRecordFailed);
            return Outcome::Failed;
        }
    }
    RecordEnd recordEnd{record.get(), SendoutRecord::Ending::Failed, rowsRead, lngAlreadySent};

    held.columns = {setup.columnNames, setup.emailColumn, setup.roles, setup.attachmentFolder};
    const qsizetype columnCount = setup.columnNames.size();
    const int emailIndex = setup.emailColumn - 1;

    m_ui.setCaption(QStringLiteral("Sending Mails..."));
    lngSent = 0;
    lngSkipped = 0;
    lngSinceCheck = 0;
    const double start = m_clock.seconds();
    const ProgressEstimate estimate(start, held.source->progress().value_or(0.0));
    state = SendoutState::Running;
    m_groupRows = 0;
    m_groupStart = start;

    QStringList row;
    for (;;) {
        if (state == SendoutState::Exhausted)
            break;
        if (state == SendoutState::Stopped) {
            recordEnd.ending = SendoutRecord::Ending::Stopped;
            return Outcome::Stopped;
        }

        bool exhausted = false;
        const RecordSource::ReadResult read = held.source->readNext(row, exhausted);
        if (read == RecordSource::ReadResult::Failed) {
            m_ui.critical(withReason(kReadFailed, held.source->failure()));
            return Outcome::Failed;
        }
        if (exhausted)
            state = SendoutState::Exhausted;
        if (read == RecordSource::ReadResult::NoRow)
            continue;
        ++rowsRead;

        if (emailIndex < 0 || emailIndex >= row.size()) {
            m_ui.critical(kReadFailed);
            return Outcome::Failed;
        }
        const QString& address = row[emailIndex];
        SendoutRecord::Row recorded;
        if (record) {
            recorded.number = rowsRead;
            recorded.address = address;
            recorded.cells = row;
            recorded.cellsHash = SendoutRecord::cellsHash(row);
        }
        const auto skip = [&](SendoutRecord::Skip why, const QString& reason = QString()) {
            ++lngSkipped;
            if (record)
                record->skipped(recorded, why, reason);
        };
        if (continuing && record->alreadyQueued(recorded.cellsHash)) {
            ++lngAlreadySent;
        } else if (isValidEMail(address)) {
            // Cells missing at the end of a row (a spreadsheet program
            // writes an empty last cell as nothing at all) are empty values.
            while (row.size() < columnCount)
                row.append(QString());
            const RowFate fate = sendRow(m_ui, held, row, record.get(), recorded);
            switch (fate.kind) {
            case RowFate::Sent:
                ++lngSent;
                ++lngSinceCheck;
                break;
            case RowFate::Skipped:
                skip(fate.why, fate.reason);
                break;
            case RowFate::CopyFailed:
                m_ui.critical(kReadFailed);
                return Outcome::Failed;
            }
        } else {
            skip(SendoutRecord::Skip::InvalidAddress);
        }

        if (record &&
            (++m_groupRows >= kGroupRows || m_clock.seconds() - m_groupStart >= kGroupSeconds))
            writeGroup(*record);

        if (lngSinceCheck >= 10) {
            m_ui.processEvents();
            m_ui.setCaption(SendoutStatistics::Running(
                lngSent, lngSkipped, m_clock.seconds() - start, QLocale::system(), lngAlreadySent));
            if (const std::optional<double> read = held.source->progress()) {
                const auto left = estimate.secondsLeft(*read, m_clock.seconds());
                m_ui.setProgress(*read, left ? ProgressEstimate::TimeLeftText(*left) : QString());
            }
            // What is queued goes out while the run is paused.
            MailboxGuard::run(m_measures, [&](const QString& text) {
                if (record)
                    writeGroup(*record);
                m_ui.critical(text);
            });
            lngSinceCheck = 0;
        }

        if (m_ui.escPressed()) {
            if (record)
                writeGroup(*record);
            if (m_ui.askStop())
                state = SendoutState::Stopped;
            m_ui.clearEsc();
        }
    }

    // Recorded before the message: the sendout is complete whatever follows.
    if (record)
        writeGroup(*record);
    recordEnd.finish(SendoutRecord::Ending::Completed);
    m_ui.setCaption(SendoutStatistics::Final(lngSent, lngSkipped, m_clock.seconds() - start,
                                             QLocale::system(), lngAlreadySent));
    const bool waits =
        setup.startAt.isValid() && setup.startAt > QDateTime::currentDateTimeUtc() && lngSent > 0;
    m_ui.information(succeededText(lngAlreadySent) +
                     (waits ? waitingText(setup.startAt, QLocale::system()) : QString()));
    m_ui.completed();
    return Outcome::Completed;
}
