#include "wizard/frmMain.h"

#include "LetterloomVersion.h"
#include "app/globals/modGlobals.h"
#include "mailbox/MailboxMeasures.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/help/HtmlHelp.h"
#include "wizard/DescribePage.h"
#include "wizard/DraftPage.h"
#include "wizard/SourcePage.h"
#include "wizard/StandardPageWork.h"
#include "wizard/StartPage.h"
#include "wizard/TrialPage.h"
#include "wizard/WelcomePage.h"
#include "wizard/frmConfigure.h"
#include "wizard/frmExeTask.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString kDesignCaption = QStringLiteral("Tallowmere Letterloom");

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

QString CaptionWithVersion(const QString& designCaption, int major, int minor, int revision) {
    return QStringLiteral("%1 v%2.%3.%4").arg(designCaption).arg(major).arg(minor).arg(revision);
}

QString HelpFilePath(const QString& programFolder) {
    QString path = programFolder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + QStringLiteral("Letterloom.chm");
}

frmMain::frmMain(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
    if (!m_services.work)
        m_services.work = std::make_unique<StandardPageWork>();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kDesignCaption);

    picWiz = new QStackedWidget(this);
    picWiz->setObjectName(QStringLiteral("picWiz"));
    welcomePage = new WelcomePage(picWiz);
    sourcePage = new SourcePage(picWiz);
    describePage = new DescribePage(picWiz);
    draftPage = new DraftPage(picWiz);
    trialPage = new TrialPage(picWiz);
    startPage = new StartPage(picWiz);
    for (QWidget* page : {static_cast<QWidget*>(welcomePage), static_cast<QWidget*>(sourcePage),
                          static_cast<QWidget*>(describePage), static_cast<QWidget*>(draftPage),
                          static_cast<QWidget*>(trialPage), static_cast<QWidget*>(startPage)})
        picWiz->addWidget(page);

    auto makeButton = [this](const QString& name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    btnHelp = makeButton(QStringLiteral("btnHelp"), QStringLiteral("&Help"));
    btnBack = makeButton(QStringLiteral("btnBack"), QStringLiteral("< &Back"));
    btnNext = makeButton(QStringLiteral("btnNext"), QStringLiteral("&Next >"));
    btnCancel = makeButton(QStringLiteral("btnCancel"), QStringLiteral("Cancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addSpacing(12);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picWiz, 1);
    layout->addLayout(buttons);
    resize(640, 460);

    connect(btnNext, &QPushButton::clicked, this, &frmMain::btnNext_Click);
    connect(btnBack, &QPushButton::clicked, this, &frmMain::btnBack_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmMain::btnCancel_Click);
    connect(btnHelp, &QPushButton::clicked, this, &frmMain::btnHelp_Click);
    connect(welcomePage->btnOutlookConfigure, &QPushButton::clicked, this,
            &frmMain::btnOutlookConfigure_Click);

    frmExeTask::SetOwner(this);
    qApp->installEventFilter(this);
}

frmMain::~frmMain() {
    qApp->removeEventFilter(this);
    frmExeTask::Unload();
    frmExeTask::SetOwner(nullptr);
}

bool frmMain::Form_Load() {
    sourcePage->PrepareOnLoad(gHasADO, gHasDataLinks);

    if (!m_services.measures || m_services.measures->GetMailboxSize() == -1) {
        MessageBox::critical(
            nullptr,
            QStringLiteral("Letterloom was unable to find your Microsoft Outlook mailbox."));
        return false;
    }
    if (m_services.measures->GetMailboxFreeSpace() == -1) {
        MessageBox::critical(
            nullptr, QStringLiteral(
                         "Letterloom was unable to detect the free space of your mailbox drive."));
        return false;
    }

    setWindowTitle(CaptionWithVersion(kDesignCaption, LETTERLOOM_VERSION_MAJOR,
                                      LETTERLOOM_VERSION_MINOR, LETTERLOOM_REVISION));
    gHelpFile = HelpFilePath(QCoreApplication::applicationDirPath());
    ShowPage(0);
    return true;
}

bool frmMain::IsBusy() const {
    return frmExeTask::IsLoaded();
}

void frmMain::ShowPage(WizardPage target) {
    const ReceiverSourceSettings source = sourcePage->settings();

    if (!DoStepWork(target, source) || target == kFinishTarget)
        return;

    picWiz->setCurrentIndex(target);
    picWiz->currentWidget()->setVisible(true);

    if (target == 0) {
        btnBack->setEnabled(false);
        btnNext->setText(QStringLiteral("&Next >"));
    } else if (target == picWiz->count() - 1) {
        btnNext->setText(QStringLiteral("Finish"));
        btnBack->setEnabled(true);
    } else {
        btnBack->setEnabled(true);
        btnNext->setText(QStringLiteral("&Next >"));
    }
    m_currentPage = target;
}

bool frmMain::DoStepWork(WizardPage target, const ReceiverSourceSettings& source) {
    PageWork& work = *m_services.work;
    switch (target) {
    case 2:
        if (m_currentPage != 1)
            return true;
        if (!source.fieldsFilled()) {
            MessageBox::critical(
                this, QStringLiteral("Please fill in all parameters before you press Next"));
            return false;
        }
        return work.LoadPreview(*this, source);
    case 3:
        if (m_currentPage != 2)
            return true;
        return work.EmailColumnMarked(*this) && work.LoadDraftList(*this);
    case 4:
        if (m_currentPage != 3)
            return true;
        return work.DraftSelected(*this);
    case 5:
        work.FillMailboxNote(*this);
        return true;
    case kFinishTarget:
        work.RunSendout(*this, source);
        return true;
    default:
        return true;
    }
}

void frmMain::btnNext_Click() {
    if (IsBusy())
        return;
    ShowPage(static_cast<WizardPage>(m_currentPage + 1));
}

void frmMain::btnBack_Click() {
    if (IsBusy())
        return;
    btnNext->setEnabled(true);
    btnCancel->setText(QStringLiteral("Cancel"));
    if (m_currentPage - 1 >= 0)
        ShowPage(static_cast<WizardPage>(m_currentPage - 1));
}

void frmMain::btnCancel_Click() {
    if (IsBusy())
        return;
    close();
}

QString HelpTopicOfPage(WizardPage page) {
    static const char* const topics[kPageCount] = {
        "Step 1 - Configuring Zorevo.htm",
        "Step 2 - Selecting the Mail Receiver Source.htm",
        "Step 3 - Refining and Describing the Data.htm",
        "Step 4 - Selecting or Creating a Draft.htm",
        "Step 5 - Trying the sendout.htm",
        "Step 6 - Starting the Sendout.htm",
    };
    if (page < 0 || page >= kPageCount)
        return QString();
    return QString::fromLatin1(topics[page]);
}

void frmMain::btnHelp_Click() {
    if (IsBusy())
        return;
    HtmlHelp(this, gHelpFile + QStringLiteral("::/") + HelpTopicOfPage(m_currentPage) +
                       QStringLiteral(">wndMain"));
}

void frmMain::btnOutlookConfigure_Click() {
    if (IsBusy())
        return;
    frmConfigure dialog(this);
    dialog.exec();
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (IsBusy() ||
        !MessageBox::question(this, QStringLiteral("Are you sure that you wish to exit?"))) {
        event->ignore();
        return;
    }
    event->accept();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // While a long step runs, input for this window is dropped so that nothing
    // can start a second step or change the page under it. The busy window is
    // a window of its own and keeps receiving its keys.
    if (isUserInput(event->type()) && IsBusy() && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() == this)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
