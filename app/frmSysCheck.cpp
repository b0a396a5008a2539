#include "app/frmSysCheck.h"

#include "app/globals/modGlobals.h"
#include "letter/Outlook.h"
#include "platform/component/CreateObject.h"
#include "platform/dialogs/MessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QStyle>
#include <QTimer>

namespace {

// The original layout is given in twips; 15 twips make a pixel at 96 dpi.
constexpr int px(int twips) {
    return twips / 15;
}

constexpr int kRowTop[5] = {780, 1050, 1320, 1860, 1590}; // by array index
constexpr int kRowLeft = 1620;
constexpr int kArrowLeft = 945;

const char* const kRowText[5] = {"Outlook 2000", "Outlook 2000 mailbox", "Filesystem Objects",
                                 "OLE/ODBC Objects", "ActiveX Data Objects"};

enum ScanRow { RowOutlook = 0, RowMailbox = 1, RowFileSystem = 2, RowDataLinks = 3, RowADO = 4 };

} // namespace

frmSysCheck::frmSysCheck(Steps steps, QWidget* parent)
    : QWidget(parent), m_steps(std::move(steps)) {
    setObjectName(QStringLiteral("frmSysCheck"));
    setWindowTitle(QStringLiteral("System Scan"));
    setFixedSize(px(6600), px(2500));

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    image->setGeometry(px(240), px(240), 32, 32);

    auto* intro =
        new QLabel(QStringLiteral("Letterloom is scanning your system for necessary resources. "
                                  "This may take a few minues. Please be patient."),
                   this);
    intro->setObjectName(QStringLiteral("Label1"));
    intro->setWordWrap(true);
    intro->setGeometry(px(945), px(120), px(5400), px(640));

    for (int i = 0; i < 5; ++i) {
        lblScan[i] = new QLabel(QString::fromLatin1(kRowText[i]), this);
        lblScan[i]->setObjectName(QStringLiteral("lblScan_%1").arg(i));
        lblScan[i]->setGeometry(px(kRowLeft), px(kRowTop[i]), px(3400), px(255));
    }
    lblScanArrow = new QLabel(QStringLiteral("->"), this);
    lblScanArrow->setObjectName(QStringLiteral("lblScanArrow"));
    lblScanArrow->setGeometry(px(kArrowLeft), px(kRowTop[RowOutlook]), px(500), px(255));

    tmrRunTest = new QTimer(this);
    tmrRunTest->setObjectName(QStringLiteral("tmrRunTest"));
    tmrRunTest->setInterval(500);
    connect(tmrRunTest, &QTimer::timeout, this, &frmSysCheck::tmrRunTest_Timer);
    tmrRunTest->start();
}

void frmSysCheck::moveArrowTo(int index) {
    lblScanArrow->move(lblScanArrow->x(), lblScan[index]->y());
}

void frmSysCheck::end(int exitCode) {
    if (m_steps.endProgram)
        m_steps.endProgram(exitCode);
    else
        QCoreApplication::exit(exitCode);
}

void frmSysCheck::fail(const QString& message, const QString& reason) {
    if (reason.isEmpty())
        qCritical("%s", qPrintable(message));
    else
        qCritical("%s\n%s", qPrintable(message), qPrintable(reason));
    MessageBox::critical(this, message, reason);
}

bool frmSysCheck::checkOutlook(QString& reason) {
    try {
        auto application = std::dynamic_pointer_cast<outlook::Application>(
            CreateObject(QStringLiteral("Outlook.Application"), &reason));
        if (!application || application->Version().left(2) != QLatin1String("9."))
            return false;
        auto nameSpace = application->GetNamespace(QStringLiteral("mapi"));
        if (!nameSpace)
            return false;
        auto inbox = nameSpace->GetDefaultFolder(outlook::olFolderInbox);
        if (!inbox)
            return false;
        inbox->Display();
        gOutlook = std::move(application);
        return true;
    } catch (const std::exception& e) {
        reason = QString::fromStdString(e.what());
        return false;
    }
}

void frmSysCheck::tmrRunTest_Timer() {
    tmrRunTest->stop();

    moveArrowTo(RowOutlook);
    QString reason;
    if (!checkOutlook(reason)) {
        fail(QStringLiteral("Letterloom could not detect Outlook 2000 in this "
                            "system. Letterloom will now exit."),
             reason);
        end(1);
        return;
    }

    moveArrowTo(RowMailbox);
    if (!m_steps.locateMailbox || !m_steps.locateMailbox(this)) {
        MessageBox::critical(this,
                             QStringLiteral("Letterloom could not detect the location of your "
                                            "mailbox. Letterloom will now exit."));
        end(1);
        return;
    }

    moveArrowTo(RowFileSystem);
    if (!CreateObject(QStringLiteral("Scripting.FileSystemObject"))) {
        MessageBox::critical(this,
                             QStringLiteral("Letterloom could not detect the Filesystem Object "
                                            "within your system. Letterloom will now exit."));
        end(1);
        return;
    }

    gHasADO = true;
    moveArrowTo(RowADO);
    if (!CreateObject(QStringLiteral("ADODB.Connection"))) {
        MessageBox::critical(this,
                             QStringLiteral("Letterloom could not detect ActiveX Data Objects "
                                            "within your system. Importing from datasource will "
                                            "be unavailable."));
        gHasADO = false;
    } else {
        gHasDataLinks = true;
        moveArrowTo(RowDataLinks);
        if (!CreateObject(QStringLiteral("DataLinks"))) {
            MessageBox::critical(this,
                                 QStringLiteral("Letterloom could not detect the Datalinks Object "
                                                "within your system. Browsing for such will be "
                                                "unavailable."));
            gHasDataLinks = false;
        }
    }

    if (!m_steps.handOver || !m_steps.handOver()) {
        end(1);
        return;
    }
    close();
    deleteLater();
}
