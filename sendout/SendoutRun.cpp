#include "sendout/SendoutRun.h"

#include "describe/isValidEMail.h"
#include "mail/MergeRow.h"
#include "mail/Outlook.h"
#include "sendout/Clock.h"
#include "sendout/MailboxGuard.h"
#include "source/RecordSource.h"
#include "sendout/SendoutStatistics.h"
#include "sendout/SendoutUi.h"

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

SendoutRun::Outcome SendoutRun::Run(Setup setup) {
    RunObjects held;
    held.source = std::move(setup.source);
    struct Finalize {
        SendoutUi& ui;
        RunObjects& held;
        ~Finalize() {
            ui.SetCaption(QStringLiteral("Finalizing"));
            held.source.reset();
            held.draft.reset();
            held.ns.reset();
        }
    } finalize{m_ui, held};

    m_ui.SetCaption(QStringLiteral("Communicating with Microsoft Outlook..."));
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
        m_ui.Critical(kLocateFailed);
        return Outcome::Failed;
    }

    if (!held.source) {
        m_ui.Critical(kOpenFailed);
        return Outcome::Failed;
    }
    switch (held.source->Open([this](const QString& text) { m_ui.SetCaption(text); })) {
    case RecordSource::OpenResult::Opened:
        break;
    case RecordSource::OpenResult::OpenFailed:
        m_ui.Critical(kOpenFailed);
        return Outcome::Failed;
    case RecordSource::OpenResult::Empty:
        m_ui.Critical(kReadFailed);
        return Outcome::Failed;
    }

    const qsizetype columnCount = setup.columnNames.size();
    const int emailIndex = setup.emailColumn - 1;

    m_ui.SetCaption(QStringLiteral("Sending Mails..."));
    lngSent = 0;
    lngSkipped = 0;
    lngSinceCheck = 0;
    const double start = m_clock.Seconds();
    state = SendoutState::Running;

    QStringList row;
    for (;;) {
        if (state == SendoutState::Exhausted)
            break;
        if (state == SendoutState::Stopped)
            return Outcome::Stopped;

        bool exhausted = false;
        const RecordSource::ReadResult read = held.source->ReadNext(row, exhausted);
        if (read == RecordSource::ReadResult::Failed) {
            m_ui.Critical(kReadFailed);
            return Outcome::Failed;
        }
        if (exhausted)
            state = SendoutState::Exhausted;
        if (read == RecordSource::ReadResult::NoRow)
            continue;

        if (emailIndex < 0 || emailIndex >= row.size()) {
            m_ui.Critical(kReadFailed);
            return Outcome::Failed;
        }
        const QString& address = row[emailIndex];
        if (isValidEMail(address)) {
            // Every column's value is needed for the merge; a short row ends
            // the run before a copy is made for it.
            if (row.size() < columnCount) {
                m_ui.Critical(kReadFailed);
                return Outcome::Failed;
            }
            std::shared_ptr<outlook::MailItem> copy;
            try {
                copy = held.draft->Copy();
                if (!copy)
                    throw outlook::Error("no copy");
                MergeRow(*copy, setup.columnNames, row, setup.emailColumn);
            } catch (const std::exception&) {
                m_ui.Critical(kReadFailed);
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
            m_ui.ProcessEvents();
            m_ui.SetCaption(
                SendoutStatistics::Running(lngSent, lngSkipped, m_clock.Seconds() - start));
            MailboxGuard::Run(m_measures, [this](const QString& text) { m_ui.Critical(text); });
            lngSinceCheck = 0;
        }

        if (m_ui.EscPressed()) {
            if (m_ui.AskStop())
                state = SendoutState::Stopped;
            m_ui.ClearEsc();
        }
    }

    m_ui.SetCaption(SendoutStatistics::Final(lngSent, lngSkipped, m_clock.Seconds() - start));
    m_ui.Information(kSucceeded);
    m_ui.Completed();
    return Outcome::Completed;
}
