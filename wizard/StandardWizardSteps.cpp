#include "wizard/StandardWizardSteps.h"

#include "letter/DraftEditor.h"
#include "letter/DraftListLoader.h"
#include "letter/Outlook.h"
#include "letter/OutlookCalls.h"
#include "letter/SampleDraft.h"
#include "letter/SendoutRecord.h"
#include "mailbox/MailboxMeasures.h"
#include "mailbox/MailboxNote.h"
#include "platform/dialogs/MessageBox.h"
#include "sendout/RowCheck.h"
#include "sendout/RowSample.h"
#include "sendout/SendoutRun.h"
#include "sendout/SteadyClock.h"
#include "source/DatabasePreview.h"
#include "source/SheetPreview.h"
#include "source/TextPreview.h"
#include "wizard/BusyDatabaseWait.h"
#include "wizard/DescribePage.h"
#include "wizard/DraftPage.h"
#include "wizard/OutlookMessages.h"
#include "wizard/SendoutPage.h"
#include "wizard/SendoutThread.h"
#include "wizard/frmCheckRows.h"
#include "wizard/frmExeTask.h"

#include <QCoreApplication>

namespace {

// Loads one kind of preview under the busy window, shows what it read on the
// describe page and tells the user why it failed. load runs the preview and
// calls what it is given once the source is open. The busy window says first
// what is being opened, then what is being read. A database preview runs on
// a worker thread while the window stays responsive; ESC stops it, and a
// stopped preview changes nothing and says nothing.
template <class Preview, class Load>
bool showPreview(DescribePage& describe, QWidget& window, const QString& opening,
                 const QString& reading, const Load& load) {
    BusyScope busy(opening);
    const typename Preview::Result result = load([&busy, &reading] { busy.setCaption(reading); });

    if (result.listCleared)
        describe.fill(result.columns, result.rows);
    if (result.outcome != Preview::Outcome::Loaded) {
        const QString message = Preview::message(result.outcome);
        if (!message.isEmpty())
            MessageBox::critical(&window, message);
        return false;
    }
    return true;
}

} // namespace

StandardWizardSteps::StandardWizardSteps(const WizardServices& services, Pages pages,
                                         QWidget& window, std::function<void()> sendoutCompleted)
    : m_services(services), m_pages(pages), m_window(window),
      m_sendoutCompleted(std::move(sendoutCompleted)) {}

bool StandardWizardSteps::loadPreview(const ReceiverSourceSettings& source) {
    m_pages.describe.setSourceFolder(source.folder());
    if (source.kind == ReceiverSourceSettings::Kind::DataSource) {
        BusyDatabaseWait wait;
        return showPreview<DatabasePreview>(
            m_pages.describe, m_window,
            QStringLiteral(
                "Establishing Connection to ODBC datasource (this may take several minutes)..."),
            QStringLiteral("Quering ODBC datasource (this may take several minutes)..."),
            [&](const std::function<void()>& onConnected) {
                return DatabasePreview::load(source, m_services.makeConnection, onConnected, &wait);
            });
    }
    if (source.kind == ReceiverSourceSettings::Kind::Spreadsheet)
        return loadSheetPreview(source);
    return showPreview<TextPreview>(
        m_pages.describe, m_window, QStringLiteral("Opening file (should be just a sec)..."),
        QStringLiteral("Reading file (may take a couple of sec)..."),
        [&](const std::function<void()>& onOpened) { return TextPreview::load(source, onOpened); });
}

bool StandardWizardSteps::loadSheetPreview(const ReceiverSourceSettings& source) {
    // The workbook is read on a worker thread while the busy window stays
    // responsive; ESC stops it, and a stopped preview changes nothing.
    BusyDatabaseWait wait;
    BusyScope busy(QStringLiteral("Reading the workbook..."));
    const SheetPreview::Result result = SheetPreview::load(source, {}, &wait);
    if (result.listCleared)
        m_pages.describe.fill(result.columns, result.rows);
    if (result.outcome == SheetPreview::Outcome::Loaded)
        return true;
    const QString message = SheetPreview::message(result);
    if (!message.isEmpty())
        MessageBox::critical(&m_window, message);
    return false;
}

bool StandardWizardSteps::emailColumnMarked() {
    if (m_pages.describe.table().emailColumn() != 0)
        return true;
    MessageBox::critical(
        &m_window,
        QStringLiteral("You must mark one of the columns as the source for email addresses!"));
    return false;
}

bool StandardWizardSteps::loadDraftList() {
    BusyScope busy(OutlookMessages::kCommunicating);
    if (::loadDraftList(m_services.outlook.get(), m_pages.draft.drafts()))
        return true;
    MessageBox::critical(&m_window, OutlookMessages::kCommunicationError);
    return false;
}

bool StandardWizardSteps::draftSelected() {
    if (!m_pages.draft.drafts().Text().isEmpty())
        return true;
    MessageBox::critical(&m_window, QStringLiteral("You must select a draft to continue!"));
    return false;
}

void StandardWizardSteps::fillMailboxNote() {
    const MailboxMeasures& measures = *m_services.measures;
    const double size = measures.GetMailboxSize();
    const double freeSpace = measures.GetMailboxFreeSpace();
    m_pages.sendout.setNote(MailboxNote(size, freeSpace));
}

void StandardWizardSteps::runSendout(const ReceiverSourceSettings& source) {
    // Finish cannot start a second run while one is under way: the busy
    // window's presence holds off navigation and closing of the main window.
    if (frmExeTask::isLoaded())
        return;

    // The sender's do-not-mail list, read into memory before the sendout
    // begins, unless the user chose to ignore it.
    std::unique_ptr<DoNotMailCheck> doNotMail;
    auto* recording = dynamic_cast<SendoutRecording*>(m_services.outlook.get());
    if (recording && !m_pages.sendout.ignoreDoNotMail()) {
        try {
            BusyScope busy(OutlookMessages::kCommunicating);
            doNotMail = recording->newDoNotMailCheck();
        } catch (const std::exception& error) {
            MessageBox::critical(&m_window,
                                 QStringLiteral("The do-not-mail list could not be read: %1")
                                     .arg(QString::fromUtf8(error.what())));
            return;
        }
    }

    const SteadyClock clock;
    bool completed = false;
    {
        BusyScope busy(OutlookMessages::kCommunicating);
        SendoutThread sendout(m_window, clock, *m_services.measures);
        // The busy window is drawn before the sendout's thread begins.
        busy.refresh();

        const PreviewTable table = m_pages.describe.table();
        SendoutRun::Setup setup;
        setup.outlook = m_services.outlook;
        setup.draftEntryId = m_pages.draft.selectedEntryId();
        for (const ColumnDescriptor& column : table.columns)
            setup.columnNames << column.name;
        setup.emailColumn = table.emailColumn();
        setup.roles = RoleColumns::of(table);
        setup.attachmentFolder = table.attachmentFolder(source.folder());
        // A database source connects and runs its statement on the sendout's
        // thread; ESC meanwhile asks the stop question, as it does between mails.
        setup.source =
            RecordSource::create(source, m_services.makeConnection, &sendout.databaseWait());
        setup.sourceSettings = source;
        // A mail application that keeps a record of the sendouts offers it;
        // the record opens its own connection to the mailbox on the
        // sendout's thread.
        if (recording)
            setup.record = recording->newSendoutRecord();
        setup.doNotMail = std::move(doNotMail);
        setup.startAt = m_pages.sendout.startAt().value_or(QDateTime());

        sendout.run(std::move(setup));
        completed = sendout.runCompleted();
    }
    // Only now that the busy window has given the focus back to the main
    // window can the completed state put it on Exit.
    if (completed && m_sendoutCompleted)
        m_sendoutCompleted();
}

bool StandardWizardSteps::createSampleDraft() {
    BusyScope busy(OutlookMessages::kCommunicating);
    const PreviewTable table = m_pages.describe.table();
    const QString firstColumn = table.columns.isEmpty() ? QString() : table.columns.first().name;
    if (SampleDraft::create(m_services.outlook.get(), firstColumn))
        return true;
    MessageBox::critical(&m_window, OutlookMessages::kCommunicationError);
    return false;
}

void StandardWizardSteps::editDraft() {
    BusyScope busy(OutlookMessages::kCommunicating);
    const DraftEditor::Outcome outcome =
        DraftEditor::edit(m_services.outlook.get(), m_pages.draft.selectedEntryId(), [&busy] {
            busy.setCaption(QStringLiteral("Edit your draft, then close it to resume the wizard."));
            busy.refresh();
        });
    switch (outcome) {
    case DraftEditor::Outcome::Closed:
        break;
    case DraftEditor::Outcome::Missing:
        MessageBox::critical(
            &m_window,
            QStringLiteral("It seem like the draft that you've selected does not longer exist!"));
        break;
    case DraftEditor::Outcome::Failed:
        MessageBox::critical(&m_window, OutlookMessages::kCommunicationError);
        break;
    }
}

void StandardWizardSteps::showTrialItem(const ReceiverSourceSettings& source) {
    TrialSendout::Request request;
    request.preview = m_pages.describe.table();
    if (request.preview.rows.isEmpty()) {
        MessageBox::critical(&m_window,
                             QStringLiteral("The mail receiver source has no rows to try the "
                                            "sendout with! Please go back and choose a source "
                                            "that holds at least one row."));
        return;
    }
    request.draw = m_services.draw;
    showSample(request, source,
               [&request](QString* refusal) { return TrialSendout::run(request, refusal); });
}

void StandardWizardSteps::showTrialRow(const ReceiverSourceSettings& source, int row) {
    RowSample::Result found;
    {
        BusyScope busy(QStringLiteral("Looking for row %1...").arg(row));
        // ESC while the source connects or runs its statement, or between
        // rows, ends the reading; nothing is shown then.
        BusyDatabaseWait wait;
        const std::unique_ptr<RecordSource> reader =
            RecordSource::create(source, m_services.makeConnection, &wait);
        found = RowSample::read(
            *reader, row, [&busy](const QString& text) { busy.setCaption(text); },
            [] {
                QCoreApplication::processEvents();
                return frmExeTask::isLoaded() && frmExeTask::get().blnEscPressed;
            });
    }
    switch (found.outcome) {
    case RowSample::Outcome::Found:
        break;
    case RowSample::Outcome::OpenFailed:
        MessageBox::critical(&m_window, SendoutRun::kOpenFailed);
        return;
    case RowSample::Outcome::Empty:
    case RowSample::Outcome::ReadFailed:
        MessageBox::critical(&m_window, SendoutRun::kReadFailed);
        return;
    case RowSample::Outcome::Beyond:
        MessageBox::critical(&m_window,
                             QStringLiteral("The mail receiver source has %1 rows: there is no "
                                            "row %2.")
                                 .arg(found.rowsRead)
                                 .arg(row));
        return;
    case RowSample::Outcome::Stopped:
        return;
    }
    TrialSendout::Request request;
    request.preview = m_pages.describe.table();
    showSample(request, source, [&](QString* refusal) {
        return TrialSendout::showRow(request, found.row, refusal);
    });
}

void StandardWizardSteps::showSample(
    TrialSendout::Request& request, const ReceiverSourceSettings& source,
    const std::function<TrialSendout::Outcome(QString* refusal)>& show) {
    QString refusal;
    TrialSendout::Outcome outcome = TrialSendout::Outcome::Failed;
    {
        BusyScope busy(OutlookMessages::kCommunicating);
        request.application = m_services.outlook.get();
        request.entryId = m_pages.draft.selectedEntryId();
        request.attachmentFolder = request.preview.attachmentFolder(source.folder());
        request.beforeDisplay = [&busy] {
            busy.setCaption(
                QStringLiteral("View the mailitem, then close it to resume the wizard."));
            busy.refresh();
        };
        outcome = show(&refusal);
    }
    switch (outcome) {
    case TrialSendout::Outcome::Shown:
    case TrialSendout::Outcome::NoRows:
        break;
    case TrialSendout::Outcome::DraftFaulty:
        MessageBox::critical(&m_window, refusal);
        break;
    case TrialSendout::Outcome::Failed:
        MessageBox::critical(&m_window, OutlookMessages::kCommunicationError);
        break;
    }
}

void StandardWizardSteps::checkAllRows(const ReceiverSourceSettings& source) {
    const PreviewTable table = m_pages.describe.table();
    RowCheck::Setup setup;
    for (const ColumnDescriptor& column : table.columns)
        setup.columnNames << column.name;
    setup.emailColumn = table.emailColumn();
    setup.roles = RoleColumns::of(table);
    setup.attachmentFolder = table.attachmentFolder(source.folder());

    std::optional<RowCheck> check;
    RowCheck::Outcome outcome = RowCheck::Outcome::Completed;
    QString failure;
    {
        BusyScope busy(OutlookMessages::kCommunicating);
        try {
            auto ns = outlook::MapiNamespace(m_services.outlook.get());
            const std::optional<QString> entryId = m_pages.draft.selectedEntryId();
            if (!entryId)
                throw outlook::Error("no draft selected");
            auto draft = outlook::Required(ns->GetItemFromID(*entryId));
            setup.subject = draft->Subject();
            setup.htmlBody = draft->HTMLBody();
            if (auto* recording = dynamic_cast<SendoutRecording*>(m_services.outlook.get());
                recording && !m_pages.sendout.ignoreDoNotMail())
                setup.doNotMail = recording->newDoNotMailCheck();
        } catch (const std::exception&) {
            MessageBox::critical(&m_window, OutlookMessages::kCommunicationError);
            return;
        }
        check.emplace(std::move(setup));
        // ESC while the source connects or runs its statement, or between
        // rows, ends the reading; the rows read so far are shown.
        BusyDatabaseWait wait;
        const std::unique_ptr<RecordSource> reader =
            RecordSource::create(source, m_services.makeConnection, &wait);
        outcome = check->readAll(
            *reader, [&busy](const QString& text) { busy.setCaption(text); },
            [] {
                QCoreApplication::processEvents();
                return frmExeTask::isLoaded() && frmExeTask::get().blnEscPressed;
            });
        failure = reader->failure();
    }
    switch (outcome) {
    case RowCheck::Outcome::OpenFailed:
        MessageBox::critical(&m_window, SendoutRun::withReason(SendoutRun::kOpenFailed, failure));
        return;
    case RowCheck::Outcome::Empty:
    case RowCheck::Outcome::ReadFailed:
        MessageBox::critical(&m_window, SendoutRun::withReason(SendoutRun::kReadFailed, failure));
        return;
    case RowCheck::Outcome::Completed:
    case RowCheck::Outcome::Stopped:
        break;
    }
    frmCheckRows dialog(*check, outcome == RowCheck::Outcome::Stopped, &m_window);
    dialog.exec();
}
