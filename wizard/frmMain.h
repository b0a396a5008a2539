#pragma once

#include "wizard/WizardPage.h"
#include "wizard/WizardServices.h"
#include "wizard/WizardSteps.h"

#include <QWidget>

#include <memory>

class DescribePage;
class DraftPage;
class QPushButton;
class QStackedWidget;
class SendoutPage;
class SourcePage;
class TrialPage;
class WelcomePage;
class WizardController;

// The six-page wizard that leads from the welcome to the sendout: its pages,
// the navigation buttons, help and the exit question. The page changes and
// the steps behind them belong to the controller.
class frmMain : public QWidget {
    Q_OBJECT

public:
    // Without steps the wizard does the program's own work with the services.
    explicit frmMain(WizardServices services, std::unique_ptr<WizardSteps> steps = nullptr,
                     QWidget* parent = nullptr);
    ~frmMain() override;

    // Runs once before the window is first shown. False means a fatal start-up
    // check failed: its message has been shown and the program must end.
    bool Form_Load();

    void ShowPage(WizardPage target);
    WizardPage intCurrentPage() const;
    bool isBusy() const;

    void btnNext_Click();
    void btnBack_Click();
    void btnCancel_Click();
    void btnHelp_Click();
    void btnOutlookConfigure_Click();

    QStackedWidget* picWiz;
    QPushButton* btnHelp;
    QPushButton* btnBack;
    QPushButton* btnNext;
    QPushButton* btnCancel;

signals:
    // The user answered Yes to the exit question: the program is to end,
    // whatever other windows (help, the mail window) are still open.
    void exitConfirmed();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter is Next (or Finish) and Escape is Cancel, as in any wizard; a
    // control that uses the key itself keeps it.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows a page the controller changed to and sets the buttons for it.
    void pageShown(WizardPage page);
    // A completed sendout leaves only Exit.
    void sendoutCompleted();
    // The window is one of this wizard's own: a dialog or box it opened.
    bool ownsWindow(const QWidget& window) const;

    WizardServices m_services;
    WelcomePage* m_welcomePage;
    SourcePage* m_sourcePage;
    DescribePage* m_describePage;
    DraftPage* m_draftPage;
    TrialPage* m_trialPage;
    SendoutPage* m_sendoutPage;
    std::unique_ptr<WizardSteps> m_steps;
    WizardController* m_controller;
};

// "Tallowmere Letterloom v1.0.20" from its parts.
QString CaptionWithVersion(const QString& designCaption, int major, int minor, int revision);
// The help topic that describes a page.
QString HelpTopicOfPage(WizardPage page);
// The help file's full path inside the folder the program was started from.
QString HelpFilePath(const QString& programFolder);
