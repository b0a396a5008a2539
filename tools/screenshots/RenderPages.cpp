// Renders the wizard's pages and the program's dialogs to PNG files on Qt's
// offscreen platform, so the README's pictures come from the program itself.
// Usage: letterloom-screens OUTPUT_FOLDER [SAMPLE_CSV] [HELP_FILE]

#include "app/frmSysCheck.h"
#include "letter/Outlook.h"
#include "letter/SendoutRecord.h"
#include "mailbox/FileMailboxMeasures.h"
#include "platform/component/CreateObject.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/filesystem/RegisterFileSystemComponent.h"
#include "platform/help/HtmlHelp.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/delivery/SmtpAccount.h"
#include "platform/mail/store/MailStore.h"
#include "platform/mail/windows/AccountDialog.h"
#include "platform/mail/windows/MailItemWindow.h"
#include "platform/mail/windows/MailWindow.h"
#include "platform/odbc/ConnectionBuilderDialog.h"
#include "sendout/RowCheck.h"
#include "wizard/PreviewList.h"
#include "wizard/frmCheckRows.h"
#include "wizard/frmConfigure.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"
#include "wizard/frmRenameColumn.h"
#include "wizard/frmRowSeparators.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

// The visible top-level window of that object name, or null.
QWidget* shownWindow(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

bool save(QWidget& window, const QString& path) {
    window.show();
    QApplication::processEvents();
    const bool ok = window.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screens");
    const QString sample = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString helpFile = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QDir().mkpath(out);

    // No box may block the rendering: answer every question with No.
    MessageBox::setHandler([](const MessageBox::Request&) { return MessageBox::Answer::No; });

    // A scratch home with the program's own mailbox, which the wizard
    // measures as it would at a user's desk, and which the mail window shows.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("LETTERLOOM_REGISTRY_DIR", home.filePath(QStringLiteral("registry")).toLocal8Bit());
    MailComponentOptions options;
    options.deliver = false;
    RegisterMailComponent(options);
    RegisterFileSystemComponent();
    auto application = CreateObjectAs<outlook::Application>(QStringLiteral("Outlook.Application"));
    if (!application) {
        std::printf("FAILED: no mail component\n");
        return 1;
    }
    try {
        // Two drafts for page 3 and the mail window.
        auto drafts = application->GetNamespace(QStringLiteral("MAPI"))
                          ->GetDefaultFolder(outlook::olFolderDrafts);
        for (const QString& subject : {QStringLiteral("Spring offers for [FirstName]"),
                                       QStringLiteral("Invitation to our open day")}) {
            auto item = drafts->Items()->Add();
            item->setSubject(subject);
            item->setHTMLBody(
                QStringLiteral("<p>Dear [FirstName] [LastName],</p><p>we would like to "
                               "invite you to <b>our open day</b> in [City].</p>"));
            item->Save();
        }
    } catch (const outlook::Error& error) {
        std::printf("FAILED drafts: %s\n", error.what());
        return 1;
    }
    const FileMailboxMeasures measures(
        MailStore::defaultPath(),
        MakerByName<FileSystemObject>(QStringLiteral("Scripting.FileSystemObject")));
    WizardServices services;
    services.outlook = application;
    services.measures = &measures;
    services.hasADO = true;
    services.hasDataLinks = true;
    frmMain wizard(services);
    if (!wizard.Form_Load())
        return 1;
    wizard.show();
    bool ok = true;

    // Page 1 filled in for the sample file, page 2 with its first rows.
    wizard.findChild<QRadioButton*>(QStringLiteral("optDSFile"))->click();
    wizard.findChild<QLineEdit*>(QStringLiteral("txtDSFilename"))
        ->setText(sample.isEmpty() ? QStringLiteral("/home/me/customers.csv") : sample);
    wizard.findChild<QLineEdit*>(QStringLiteral("txtDSFileColSeparators"))
        ->setText(QStringLiteral(";"));
    wizard.findChild<QCheckBox*>(QStringLiteral("txtDSFirstrowISColumn"))->setChecked(true);
    QTreeWidget& preview = *wizard.findChild<QTreeWidget*>(QStringLiteral("lstRDData"));
    for (int page = 0; page < wizard.picWiz->count(); ++page) {
        wizard.ShowPage(WizardPage(page));
        if (page == 2 && PreviewList::columnCount(preview) > 2)
            PreviewList::describeColumn(preview, 3, QStringLiteral("EMail"), true);
        if (page == 3)
            wizard.findChild<QComboBox*>(QStringLiteral("lstSDDrafts"))->setCurrentIndex(0);
        ok &= save(wizard, QStringLiteral("%1/page%2.png").arg(out).arg(page));
    }

    frmRowSeparators separators(
        *wizard.findChild<QLineEdit*>(QStringLiteral("txtDSFileRowSeparators")), &wizard);
    ok &= save(separators, out + QStringLiteral("/frmRowSeparators.png"));
    separators.close();

    if (PreviewList::columnCount(preview) > 0) {
        frmRenameColumn rename(preview, &wizard);
        rename.lngColumnNo = 1;
        rename.Form_Load();
        ok &= save(rename, out + QStringLiteral("/frmRenameColumn.png"));
        rename.close();
    }

    frmConfigure configure(helpFile, &wizard);
    ok &= save(configure, out + QStringLiteral("/frmConfigure.png"));
    configure.close();

    frmExeTask::get().setCaption(
        QStringLiteral("Mails sent: 1,250\nMails skipped: 4\nTime: 00:02:05\n"
                       "Mails per second: 10.00"));
    frmExeTask::get().showModeless();
    ok &= save(frmExeTask::get(), out + QStringLiteral("/frmExeTask.png"));
    frmExeTask::unload();

    OdbcCatalog catalog;
    catalog.drivers = {QStringLiteral("SQLite3"), QStringLiteral("PostgreSQL Unicode")};
    catalog.dataSources = {QStringLiteral("crm")};
    ConnectionBuilderDialog builder(catalog, &wizard);
    ok &= save(builder, out + QStringLiteral("/frmDataLinks.png"));
    builder.close();

    frmSysCheck scan({});
    scan.tmrRunTest->stop();
    ok &= save(scan, out + QStringLiteral("/frmSysCheck.png"));
    scan.close();

    {
        // The check of all rows over a few rows of the sample's kind.
        RowCheck::Setup setup;
        setup.columnNames = {QStringLiteral("FirstName"), QStringLiteral("LastName"),
                             QStringLiteral("EMail"), QStringLiteral("City"),
                             QStringLiteral("Invoice")};
        setup.emailColumn = 3;
        setup.roles.attachments = 5;
        setup.attachmentFolder = home.filePath(QStringLiteral("invoices"));
        QDir().mkpath(setup.attachmentFolder);
        QFile invoice(setup.attachmentFolder + QStringLiteral("/4711.pdf"));
        if (invoice.open(QIODevice::WriteOnly))
            invoice.write(QByteArray(48 * 1024, '%'));
        invoice.close();
        setup.subject = QStringLiteral("Spring offers for [FirstName]");
        setup.htmlBody = QStringLiteral("<p>Dear [FirstName] [LastName], see you in [Town].</p>");
        RowCheck check(setup);
        check.addRow({"Ann", "Smith", "ann@example.org", "Oslo", "4711.pdf"});
        check.addRow({"Bob", "Jones", "bob@example.org", "Rome", "/etc/passwd"});
        check.addRow({"", "Miller", "cy@example.org", "Oslo", ""});
        check.addRow({"Di", "Brown", "ANN@example.org", "Lyon", "4712.pdf"});
        check.addRow({"Ed", "Green", "ed(at)example.org", "Graz", ""});
        frmCheckRows rows(check, false, &wizard);
        rows.resize(720, 360);
        ok &= save(rows, out + QStringLiteral("/frmCheckRows.png"));
        rows.close();
    }

    {
        // The account dialog with an IMAP mailbox for sent copies and bounces.
        SmtpAccount account;
        account.host = QStringLiteral("smtp.example.org");
        account.user = QStringLiteral("ann@example.org");
        account.senderAddress = QStringLiteral("ann@example.org");
        account.senderName = QStringLiteral("Ann Smith");
        account.imap.host = QStringLiteral("imap.example.org");
        account.imap.bounceFolder = QStringLiteral("Bounces");
        account.imap.reportFolder = QStringLiteral("Bounces/Recorded");
        AccountDialog dialog(account, &wizard);
        ok &= save(dialog, out + QStringLiteral("/AccountDialog.png"));
        dialog.close();
    }

    try {
        // A sendout in the record, for the sendouts window.
        if (auto* recording = dynamic_cast<SendoutRecording*>(application.get())) {
            auto drafts = application->GetNamespace(QStringLiteral("MAPI"))
                              ->GetDefaultFolder(outlook::olFolderDrafts);
            const std::unique_ptr<SendoutRecord> record = recording->newSendoutRecord();
            SendoutRecord::Work work;
            work.source = sample.isEmpty() ? QStringLiteral("/home/me/customers.csv") : sample;
            work.rowSeparator = QStringLiteral("\r\n");
            work.columnSeparator = QStringLiteral(";");
            work.headerRow = true;
            work.columns = {QStringLiteral("FirstName"), QStringLiteral("LastName"),
                            QStringLiteral("EMail")};
            work.emailColumn = 3;
            work.draftEntryId = drafts->Items()->Item(1)->EntryID();
            work.draftSubject = drafts->Items()->Item(1)->Subject();
            record->begin(work, false);
            const SendoutRecord::Row bad{1,
                                         QStringLiteral("ann(at)example.org"),
                                         {"Ann", "Smith", "ann(at)example.org"},
                                         {},
                                         {}};
            record->skipped(bad, SendoutRecord::Skip::InvalidAddress,
                            QStringLiteral("The address \"ann(at)example.org\" is not a valid "
                                           "e-mail address."));
            const SendoutRecord::Row outside{
                2, QStringLiteral("bob@example.org"), {"Bob", "Jones", "bob@example.org"}, {}, {}};
            record->skipped(outside, SendoutRecord::Skip::Attachment,
                            QStringLiteral("The file \"/etc/passwd\" lies outside the folder "
                                           "/home/me; only files inside it can be attached."));
            record->end(SendoutRecord::Ending::Completed, 2, 0);
        }
    } catch (const outlook::Error& error) {
        std::printf("FAILED record: %s\n", error.what());
        ok = false;
    }

    try {
        // A draft with files of its own, in its item window.
        auto drafts = application->GetNamespace(QStringLiteral("MAPI"))
                          ->GetDefaultFolder(outlook::olFolderDrafts);
        auto item = drafts->Items()->Item(1);
        for (const QString& name : {QStringLiteral("Price list.pdf"), QStringLiteral("Map.png")}) {
            QFile file(home.filePath(name));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(20 * 1024, 'x'));
            file.close();
            item->AddAttachment(file.fileName());
        }
        item->setTo(QStringLiteral("[EMail]"));
        item->Save();
        item->Display(false);
        if (QWidget* window = shownWindow(QStringLiteral("MailItemWindow"))) {
            ok &= save(*window, out + QStringLiteral("/MailItemWindow.png"));
            window->close();
        }
    } catch (const outlook::Error& error) {
        std::printf("FAILED item window: %s\n", error.what());
        ok = false;
    }

    {
        // The mail window on the scratch mailbox with its two drafts.
        try {
            auto nameSpace = application->GetNamespace(QStringLiteral("MAPI"));
            nameSpace->GetDefaultFolder(outlook::olFolderDrafts)->Display();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<MailWindow*>(w) && w->isVisible()) {
                    ok &= save(*w, out + QStringLiteral("/mailwindow.png"));
                    // Its Sendouts button opens the record of the sendouts.
                    if (auto* sendouts = w->findChild<QPushButton*>(QStringLiteral("btnSendouts")))
                        sendouts->click();
                }
            if (QWidget* sendouts = shownWindow(QStringLiteral("frmSendouts"))) {
                sendouts->resize(860, 420);
                ok &= save(*sendouts, out + QStringLiteral("/frmSendouts.png"));
            } else {
                std::printf("FAILED: no sendouts window\n");
                ok = false;
            }
        } catch (const outlook::Error& error) {
            std::printf("FAILED mail window: %s\n", error.what());
            ok = false;
        }
    }

    if (!helpFile.isEmpty()) {
        HtmlHelp(&wizard,
                 helpFile + QStringLiteral("::/Step 6 - Starting the Sendout.htm>wndMain"));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("wndMain"))
                ok &= save(*w, out + QStringLiteral("/help.png"));
        CloseHelpWindows();
    }
    return ok ? 0 : 1;
}
