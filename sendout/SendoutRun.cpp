#include "sendout/SendoutRun.h"

#include "describe/isValidEMail.h"
#include "mail/MergeRow.h"
#include "mail/Outlook.h"
#include "sendout/Clock.h"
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
    std::unique_ptr<RecordSource> source;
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

} // namespace

SendoutRun::SendoutRun(SendoutUi& ui, const Clock& clock, const MailboxMeasures& measures)
    : m_ui(ui), m_clock(clock), m_measures(measures) {}

SendoutRun::Outcome SendoutRun::run(Setup setup) {
    RunObjects held;
    held.source = std::move(setup.source);
    struct Finalize {
        SendoutUi& ui;
        RunObjects& held;
        ~Finalize() {
            ui.setCaption(QStringLiteral("Finalizing"));
            held.source.reset();
            held.draft.reset();
            held.ns.reset();
        }
    } finalize{m_ui, held};

    m_ui.setCaption(QStringLiteral("Communicating with Microsoft Outlook..."));
    try {
        if (!setup.outlook)
            throw outlook::Error("no mail application");
        held.ns = setup.outlook->GetNamespace(QStringLiteral("MAPI"));
        const QStringList ids = setup.draftEntryIds.split(QLatin1Char(';'));
        if (!held.ns || setup.draftIndex < 0 || setup.draftIndex >= ids.size())
            throw outlook::Error("no draft selected");
        held.draft = held.ns->GetItemFromID(ids[setup.draftIndex]);
        if (!held.draft)
            throw outlook::Error("no draft");
    } catch (const std::exception&) {
        m_ui.critical(kLocateFailed);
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
        m_ui.critical(kOpenFailed);
        return Outcome::Failed;
    case RecordSource::OpenResult::Empty:
        m_ui.critical(kReadFailed);
        return Outcome::Failed;
    case RecordSource::OpenResult::Stopped:
        return Outcome::Stopped;
    }

    const qsizetype columnCount = setup.columnNames.size();
    const int emailIndex = setup.emailColumn - 1;

    m_ui.setCaption(QStringLiteral("Sending Mails..."));
    lngSent = 0;
    lngSkipped = 0;
    lngSinceCheck = 0;
    const double start = m_clock.seconds();
    const ProgressEstimate estimate(start, held.source->progress().value_or(0.0));
    state = SendoutState::Running;

    QStringList row;
    for (;;) {
        if (state == SendoutState::Exhausted)
            break;
        if (state == SendoutState::Stopped)
            return Outcome::Stopped;

        bool exhausted = false;
        const RecordSource::ReadResult read = held.source->readNext(row, exhausted);
        if (read == RecordSource::ReadResult::Failed) {
            m_ui.critical(kReadFailed);
            return Outcome::Failed;
        }
        if (exhausted)
            state = SendoutState::Exhausted;
        if (read == RecordSource::ReadResult::NoRow)
            continue;

        if (emailIndex < 0 || emailIndex >= row.size()) {
            m_ui.critical(kReadFailed);
            return Outcome::Failed;
        }
        const QString& address = row[emailIndex];
        if (isValidEMail(address)) {
            // Every column's value is needed for the merge; a short row ends
            // the run before a copy is made for it.
            if (row.size() < columnCount) {
                m_ui.critical(kReadFailed);
                return Outcome::Failed;
            }
            std::shared_ptr<outlook::MailItem> copy;
            try {
                copy = held.draft->Copy();
                if (!copy)
                    throw outlook::Error("no copy");
                MergeRow(*copy, setup.columnNames, row, setup.emailColumn);
            } catch (const std::exception&) {
                m_ui.critical(kReadFailed);
                return Outcome::Failed;
            }
            try {
                copy->Send();
                ++lngSent;
                ++lngSinceCheck;
            } catch (const std::exception&) {
                discardUnsent(*held.ns, copy);
                ++lngSkipped;
            }
        } else {
            ++lngSkipped;
        }

        if (lngSinceCheck >= 10) {
            m_ui.processEvents();
            m_ui.setCaption(
                SendoutStatistics::Running(lngSent, lngSkipped, m_clock.seconds() - start));
            if (const std::optional<double> read = held.source->progress()) {
                const auto left = estimate.secondsLeft(*read, m_clock.seconds());
                m_ui.setProgress(*read, left ? ProgressEstimate::TimeLeftText(*left) : QString());
            }
            MailboxGuard::run(m_measures, [this](const QString& text) { m_ui.critical(text); });
            lngSinceCheck = 0;
        }

        if (m_ui.escPressed()) {
            if (m_ui.askStop())
                state = SendoutState::Stopped;
            m_ui.clearEsc();
        }
    }

    m_ui.setCaption(SendoutStatistics::Final(lngSent, lngSkipped, m_clock.seconds() - start));
    m_ui.information(kSucceeded);
    m_ui.completed();
    return Outcome::Completed;
}
