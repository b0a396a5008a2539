#include "app/Startup.h"

#include "app/DialogFileChooser.h"
#include "app/frmSysCheck.h"
#include "app/globals/modGlobals.h"
#include "letter/Outlook.h"
#include "mailbox/FileMailboxMeasures.h"
#include "mailbox/MailboxLocator.h"
#include "platform/component/CreateObject.h"
#include "platform/filesystem/RegisterFileSystemComponent.h"
#include "platform/help/HtmlHelp.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/odbc/OdbcComponents.h"
#include "wizard/frmMain.h"

#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <memory>

namespace {

// Every component the program creates by name, as this machine provides it.
void RegisterComponents() {
    RegisterMailComponent();
    RegisterFileSystemComponent();
    RegisterOdbcComponents();
}

} // namespace

bool HasReachableDisplay() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return true;
    std::fprintf(
        stderr, "Letterloom needs a display, and none is set (DISPLAY or WAYLAND_DISPLAY).\n"
                "On a machine without one, start it with scripts/run.sh: it runs the program on a\n"
                "virtual display and serves that display over VNC on 127.0.0.1 only.\n");
    return false;
}

WizardServices ServicesFromScan(const MailboxMeasures& measures) {
    gHelpFile = HelpFilePath(QCoreApplication::applicationDirPath());
    WizardServices services;
    services.outlook = gOutlook;
    services.measures = &measures;
    services.helpFile = gHelpFile;
    services.hasADO = gHasADO;
    services.hasDataLinks = gHasDataLinks;
    services.makeConnection = MakerByName<ado::Connection>(QStringLiteral("ADODB.Connection"));
    services.makeDataLinks = MakerByName<ado::DataLinks>(QStringLiteral("DataLinks"));
    return services;
}

void EndProgramOnExit(frmMain& wizard) {
    QObject::connect(&wizard, &frmMain::exitConfirmed, qApp, &QCoreApplication::quit);
}

int RunLetterloom(int argc, char** argv) {
    if (!HasReachableDisplay())
        return 2;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Letterloom"));
    QApplication::setOrganizationName(QStringLiteral("Tallowmere"));
    RegisterComponents();

    // The mailbox is measured where the scan found it; the measures outlive
    // the wizard that reads them.
    std::unique_ptr<FileMailboxMeasures> measures;
    std::unique_ptr<frmMain> wizard;
    frmSysCheck::Steps steps;
    steps.locateMailbox = [](QWidget* dialogParent) {
        DialogFileChooser chooser(dialogParent);
        const std::optional<QString> path = LocateMailbox(chooser);
        if (!path)
            return false;
        gMailboxPath = *path;
        return true;
    };
    steps.handOver = [&] {
        measures = std::make_unique<FileMailboxMeasures>(
            gMailboxPath,
            MakerByName<FileSystemObject>(QStringLiteral("Scripting.FileSystemObject")));
        wizard = std::make_unique<frmMain>(ServicesFromScan(*measures));
        if (!wizard->Form_Load())
            return false;
        EndProgramOnExit(*wizard);
        wizard->show();
        wizard->activateWindow();
        return true;
    };
    QPointer<frmSysCheck> scan = new frmSysCheck(std::move(steps));
    scan->show();
    const int code = QApplication::exec();
    CloseHelpWindows();
    // The mail application closes its window and joins its delivery thread;
    // that must happen while Qt is still there.
    wizard.reset();
    gOutlook.reset();
    delete scan.data();
    return code;
}
