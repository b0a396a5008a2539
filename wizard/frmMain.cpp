#include "wizard/frmMain.h"

#include "LetterloomVersion.h"
#include "mailbox/MailboxMeasures.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/help/HtmlHelp.h"
#include "wizard/DescribePage.h"
#include "wizard/DraftPage.h"
#include "wizard/SendoutPage.h"
#include "wizard/SourcePage.h"
#include "wizard/StandardWizardSteps.h"
#include "wizard/TrialPage.h"
#include "wizard/WelcomePage.h"
#include "wizard/WizardController.h"
#include "wizard/frmConfigure.h"
#include "wizard/frmExeTask.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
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

frmMain::frmMain(WizardServices services, std::unique_ptr<WizardSteps> steps, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kDesignCaption);

    picWiz = new QStackedWidget(this);
    picWiz->setObjectName(QStringLiteral("picWiz"));
    m_welcomePage = new WelcomePage(picWiz);
    m_sourcePage = new SourcePage(m_services.makeDataLinks, picWiz);
    m_describePage = new DescribePage(picWiz);
    m_draftPage = new DraftPage(picWiz);
    m_trialPage = new TrialPage(picWiz);
    m_sendoutPage = new SendoutPage(picWiz);
    for (QWidget* page : {static_cast<QWidget*>(m_welcomePage), static_cast<QWidget*>(m_sourcePage),
                          static_cast<QWidget*>(m_describePage), static_cast<QWidget*>(m_draftPage),
                          static_cast<QWidget*>(m_trialPage), static_cast<QWidget*>(m_sendoutPage)})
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
    // Spoken without the arrows of their captions.
    btnBack->setAccessibleName(QStringLiteral("Back"));
    btnNext->setAccessibleName(QStringLiteral("Next"));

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

    m_steps = steps ? std::move(steps)
                    : std::make_unique<StandardWizardSteps>(
                          m_services,
                          StandardWizardSteps::Pages{*m_describePage, *m_draftPage, *m_sendoutPage},
                          *this, [this] { sendoutCompleted(); });
    m_controller = new WizardController(*m_sourcePage, *m_steps, *this, this);

    connect(btnNext, &QPushButton::clicked, this, &frmMain::btnNext_Click);
    connect(btnBack, &QPushButton::clicked, this, &frmMain::btnBack_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmMain::btnCancel_Click);
    connect(btnHelp, &QPushButton::clicked, this, &frmMain::btnHelp_Click);
    connect(m_welcomePage, &WelcomePage::configureRequested, this,
            &frmMain::btnOutlookConfigure_Click);
    connect(m_draftPage, &DraftPage::createRequested, m_controller,
            &WizardController::createSampleDraft);
    connect(m_draftPage, &DraftPage::editRequested, m_controller, &WizardController::editDraft);
    connect(m_trialPage, &TrialPage::showRequested, m_controller, &WizardController::showTrialItem);
    connect(m_trialPage, &TrialPage::rowRequested, m_controller, &WizardController::showTrialRow);
    connect(m_trialPage, &TrialPage::checkRequested, m_controller, &WizardController::checkAllRows);
    connect(m_controller, &WizardController::pageShown, this, &frmMain::pageShown);

    frmExeTask::setOwner(this);
    qApp->installEventFilter(this);
}

frmMain::~frmMain() {
    qApp->removeEventFilter(this);
    frmExeTask::unload();
    frmExeTask::setOwner(nullptr);
}

bool frmMain::Form_Load() {
    m_sourcePage->prepare(m_services.hasADO, m_services.hasDataLinks);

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
    ShowPage(WizardPage::Welcome);
    return true;
}

bool frmMain::isBusy() const {
    return WizardController::isBusy();
}

WizardPage frmMain::intCurrentPage() const {
    return m_controller->currentPage();
}

void frmMain::ShowPage(WizardPage target) {
    m_controller->showPage(target);
}

void frmMain::pageShown(WizardPage page) {
    picWiz->setCurrentIndex(int(page));
    picWiz->currentWidget()->setVisible(true);

    if (page == WizardPage::Welcome) {
        btnBack->setEnabled(false);
        btnNext->setText(QStringLiteral("&Next >"));
        btnNext->setAccessibleName(QStringLiteral("Next"));
    } else if (int(page) == picWiz->count() - 1) {
        btnNext->setText(QStringLiteral("Finish"));
        btnNext->setAccessibleName(QStringLiteral("Finish"));
        btnBack->setEnabled(true);
    } else {
        btnBack->setEnabled(true);
        btnNext->setText(QStringLiteral("&Next >"));
        btnNext->setAccessibleName(QStringLiteral("Next"));
    }
}

void frmMain::sendoutCompleted() {
    btnCancel->setFocus();
    btnCancel->setText(QStringLiteral("Exit"));
    btnNext->setEnabled(false);
    m_sendoutPage->setNote(QStringLiteral("The sendout was successfully completed!"));
}

void frmMain::btnNext_Click() {
    m_controller->next();
}

void frmMain::btnBack_Click() {
    if (isBusy())
        return;
    btnNext->setEnabled(true);
    btnCancel->setText(QStringLiteral("Cancel"));
    m_controller->back();
}

void frmMain::btnCancel_Click() {
    if (isBusy())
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
    const int index = int(page);
    if (index < 0 || index >= kPageCount)
        return QString();
    return QString::fromLatin1(topics[index]);
}

void frmMain::btnHelp_Click() {
    if (isBusy())
        return;
    HtmlHelp(this, m_services.helpFile + QStringLiteral("::/") + HelpTopicOfPage(intCurrentPage()) +
                       QStringLiteral(">wndMain"));
}

void frmMain::btnOutlookConfigure_Click() {
    if (isBusy())
        return;
    frmConfigure dialog(m_services.helpFile, this);
    dialog.exec();
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (isBusy() ||
        !MessageBox::question(this, QStringLiteral("Are you sure that you wish to exit?"))) {
        event->ignore();
        return;
    }
    event->accept();
    emit exitConfirmed();
}

void frmMain::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (btnNext->isEnabled())
            btnNext->click();
        event->accept();
        return;
    case Qt::Key_Escape:
        btnCancel->click();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool frmMain::ownsWindow(const QWidget& window) const {
    for (const QWidget* w = window.parentWidget(); w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // When one of the wizard's own windows (a dialog, a message box, the busy
    // window) closes and leaves no window active, the wizard takes the
    // keyboard back, so that a user without a mouse can go on from where
    // they were.
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && ownsWindow(*widget))
            QTimer::singleShot(0, this, [this] {
                const QWidget* active = QApplication::activeWindow();
                if (isVisible() && (!active || !active->isVisible()))
                    activateWindow();
            });
    }

    // While a long step runs, input for this window is dropped so that nothing
    // can start a second step or change the page under it. The busy window is
    // a window of its own and keeps receiving its keys.
    if (isUserInput(event->type()) && isBusy() && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() == this)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
