#pragma once

#include "wizard/WizardPage.h"

#include <QObject>

class SourcePage;
class QWidget;
class WizardSteps;

// Owns the wizard's page: every page change goes through showPage, which does
// the work that leaving the current page needs and changes the page only when
// that work succeeded. The page buttons' actions come here too, so that none
// runs while a long step is under way.
class WizardController : public QObject {
    Q_OBJECT

public:
    // The source page is read afresh at every page change; the window is the
    // parent of the messages the controller shows itself.
    WizardController(SourcePage& source, WizardSteps& steps, QWidget& window,
                     QObject* parent = nullptr);

    WizardPage currentPage() const { return m_currentPage; }
    void showPage(WizardPage target);
    void next();
    void back();

    // True while a long step runs (the busy window is loaded): navigation,
    // closing and the pages' buttons are held off until it ends.
    static bool isBusy();

    void createSampleDraft();
    void editDraft();
    void showTrialItem();
    void showTrialRow(int row);
    void checkAllRows();

signals:
    // A page change succeeded and this page is to be shown.
    void pageShown(WizardPage page);

private:
    bool leavePage(WizardPage target);

    SourcePage& m_source;
    WizardSteps& m_steps;
    QWidget& m_window;
    WizardPage m_currentPage = WizardPage::Welcome;
};
