// Renders the wizard's pages (and later its dialogs) to PNG files, on Qt's
// offscreen platform, so the README's pictures come from the program itself.
// Usage: letterloom-screens OUTPUT_FOLDER

#include "mailbox/MailboxMeasures.h"
#include "platform/dialogs/MessageBox.h"
#include "wizard/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QStackedWidget>

#include <cstdio>

namespace {

class SampleMailbox : public MailboxMeasures {
public:
    double GetMailboxSize() const override { return 48.0 * 1024 * 1024; }
    double GetMailboxFreeSpace() const override { return 20.0 * 1024 * 1024 * 1024; }
};

bool save(QWidget& window, const QString& path) {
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
    QDir().mkpath(out);

    // No box may block the rendering: answer every question with No.
    MessageBox::setHandler([](const MessageBox::Request&) { return MessageBox::Answer::No; });

    SampleMailbox measures;
    frmMain wizard({&measures, nullptr});
    if (!wizard.Form_Load())
        return 1;
    wizard.show();
    bool ok = true;
    for (WizardPage page = 0; page < wizard.picWiz->count(); ++page) {
        wizard.ShowPage(page);
        QApplication::processEvents();
        ok &= save(wizard, QStringLiteral("%1/page%2.png").arg(out).arg(page));
    }
    return ok ? 0 : 1;
}
