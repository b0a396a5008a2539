#include "wizard/WizardController.h"

#include "platform/dialogs/MessageBox.h"
#include "wizard/SourcePage.h"
#include "wizard/WizardSteps.h"
#include "wizard/frmExeTask.h"

WizardController::WizardController(SourcePage& source, WizardSteps& steps, QWidget& window,
                                   QObject* parent)
    : QObject(parent), m_source(source), m_steps(steps), m_window(window) {}

bool WizardController::isBusy() {
    return frmExeTask::isLoaded();
}

void WizardController::showPage(WizardPage target) {
    if (!leavePage(target) || target == WizardPage::Finish)
        return;
    m_currentPage = target;
    emit pageShown(target);
}

bool WizardController::leavePage(WizardPage target) {
    switch (target) {
    case WizardPage::Describe: {
        if (m_currentPage != WizardPage::Source)
            return true;
        m_source.settle();
        const ReceiverSourceSettings source = m_source.settings();
        if (!source.fieldsFilled()) {
            MessageBox::critical(
                &m_window, QStringLiteral("Please fill in all parameters before you press Next"));
            return false;
        }
        return m_steps.loadPreview(source);
    }
    case WizardPage::Draft:
        if (m_currentPage != WizardPage::Describe)
            return true;
        return m_steps.emailColumnMarked() && m_steps.loadDraftList();
    case WizardPage::Trial:
        if (m_currentPage != WizardPage::Draft)
            return true;
        return m_steps.draftSelected();
    case WizardPage::Sendout:
        m_steps.fillMailboxNote();
        return true;
    case WizardPage::Finish:
        m_steps.runSendout(m_source.settings());
        return true;
    default:
        return true;
    }
}

void WizardController::next() {
    if (isBusy())
        return;
    showPage(pageAfter(m_currentPage));
}

void WizardController::back() {
    if (isBusy() || m_currentPage == WizardPage::Welcome)
        return;
    showPage(pageBefore(m_currentPage));
}

void WizardController::createSampleDraft() {
    if (isBusy() || !m_steps.createSampleDraft())
        return;
    // Next from the page before reloads the list exactly as the user's Next does.
    const WizardPage current = m_currentPage;
    m_currentPage = pageBefore(current);
    showPage(current);
    // When the reload failed the page in front did not change, and neither
    // may the page the wizard believes it is on.
    m_currentPage = current;
}

void WizardController::editDraft() {
    if (!isBusy())
        m_steps.editDraft();
}

void WizardController::showTrialItem() {
    if (!isBusy())
        m_steps.showTrialItem(m_source.settings());
}

void WizardController::showTrialRow(int row) {
    if (!isBusy())
        m_steps.showTrialRow(m_source.settings(), row);
}

void WizardController::checkAllRows() {
    if (!isBusy())
        m_steps.checkAllRows(m_source.settings());
}
