#include "app/Startup.h"

#include "mailbox/MailboxMeasures.h"
#include "wizard/frmMain.h"

#include <QApplication>

#include <cstdio>

namespace {

// Until the mailbox is located at start-up, the wizard runs without a
// mailbox to measure.
class UnlocatedMailbox : public MailboxMeasures {
public:
    double GetMailboxSize() const override { return 0; }
    double GetMailboxFreeSpace() const override { return 0; }
};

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

int RunLetterloom(int argc, char** argv) {
    if (!HasReachableDisplay())
        return 2;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Letterloom"));
    QApplication::setOrganizationName(QStringLiteral("Tallowmere"));

    UnlocatedMailbox measures;
    frmMain wizard({&measures, nullptr});
    if (!wizard.Form_Load())
        return 1;
    wizard.show();
    return QApplication::exec();
}
