#pragma once

#include "wizard/PageWork.h"
#include "wizard/WizardPage.h"

#include <QWidget>

#include <memory>

class DescribePage;
class DraftPage;
class MailboxMeasures;
class QPushButton;
class QStackedWidget;
class SourcePage;
class StartPage;
class TrialPage;
class WelcomePage;

// The six-page wizard that leads from the welcome to the sendout. Every page
// change goes through ShowPage, which does the work the step being left needs
// and changes the page only when that work succeeded.
class frmMain : public QWidget {
    Q_OBJECT

public:
    struct Services {
        const MailboxMeasures* measures = nullptr;
        std::unique_ptr<PageWork> work; // the program's own when null
    };

    explicit frmMain(Services services, QWidget* parent = nullptr);
    ~frmMain() override;

    // Runs once before the window is first shown. False means a fatal start-up
    // check failed: its message has been shown and the program must end.
    bool Form_Load();

    void ShowPage(WizardPage target);
    // How the mailbox is measured for the start-up check, the note on the
    // first page and the sendout's guard. Form_Load refuses to run without
    // them, so every page after the start has them.
    const MailboxMeasures& mailboxMeasures() const { return *m_services.measures; }
    WizardPage intCurrentPage() const { return m_currentPage; }
    // Steps the wizard's idea of its page without showing another, so that a
    // following ShowPage redoes the work of leaving that page.
    void setIntCurrentPage(WizardPage page) { m_currentPage = page; }

    // True while a long step runs (the busy window is loaded): navigation,
    // closing and the pages' controls are held off until it ends.
    bool IsBusy() const;

    void btnNext_Click();
    void btnBack_Click();
    void btnCancel_Click();
    void btnHelp_Click();
    void btnOutlookConfigure_Click();

    QStackedWidget* picWiz;
    WelcomePage* welcomePage;
    SourcePage* sourcePage;
    DescribePage* describePage;
    DraftPage* draftPage;
    TrialPage* trialPage;
    StartPage* startPage;
    QPushButton* btnHelp;
    QPushButton* btnBack;
    QPushButton* btnNext;
    QPushButton* btnCancel;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool DoStepWork(WizardPage target, const ReceiverSourceSettings& source);

    Services m_services;
    WizardPage m_currentPage = 0;
};

// "Tallowmere Letterloom v1.0.20" from its parts.
QString CaptionWithVersion(const QString& designCaption, int major, int minor, int revision);
// The help topic that describes a page.
QString HelpTopicOfPage(WizardPage page);
// The help file's full path inside the folder the program was started from.
QString HelpFilePath(const QString& programFolder);
