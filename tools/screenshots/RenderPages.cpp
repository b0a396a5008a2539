// Renders the wizard's pages and the program's dialogs to PNG files on Qt's
// offscreen platform, so the README's pictures come from the program itself.
// Usage: letterloom-screens OUTPUT_FOLDER [SAMPLE_CSV] [HELP_FILE]

#include "app/frmSysCheck.h"
#include "letter/Outlook.h"
#include "mailbox/FileMailboxMeasures.h"
#include "platform/component/CreateObject.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/filesystem/RegisterFileSystemComponent.h"
#include "platform/help/HtmlHelp.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/store/MailStore.h"
#include "platform/mail/windows/MailWindow.h"
#include "platform/odbc/ConnectionBuilderDialog.h"
#include "wizard/PreviewList.h"
#include "wizard/frmConfigure.h"
#include "wizard/frmExeTask.h"
#include "wizard/frmMain.h"
#include "wizard/frmRenameColumn.h"
#include "wizard/frmRowSeparators.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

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
        // The mail window on the scratch mailbox with its two drafts.
        try {
            auto nameSpace = application->GetNamespace(QStringLiteral("MAPI"));
            nameSpace->GetDefaultFolder(outlook::olFolderDrafts)->Display();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<MailWindow*>(w) && w->isVisible())
                    ok &= save(*w, out + QStringLiteral("/mailwindow.png"));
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
