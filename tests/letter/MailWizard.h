#pragma once

#include "FixedMeasures.h"
#include "TestHome.h"

#include "letter/Outlook.h"
#include "letter/TrialSendout.h"
#include "wizard/WizardSteps.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

class frmMain;
class QComboBox;

// The real wizard on a temporary home, with the real mail component and a
// text file read on page 1, left on page 2 with one column marked as the
// e-mail column. Call RegisterMailComponent() once first.
class MailWizard {
public:
    static const QByteArray kPeople; // FirstName;Mail;City and two rows

    explicit MailWizard(const QByteArray& receivers = kPeople, int emailColumn = 2,
                        std::unique_ptr<WizardSteps> steps = nullptr);
    ~MailWizard();
    MailWizard(const MailWizard&) = delete;
    MailWizard& operator=(const MailWizard&) = delete;

    frmMain& wizard() { return *m_wizard; }
    QComboBox& drafts();
    QStringList listed();
    QString tag();

    // The real mail component, whatever the wizard works with now.
    const std::shared_ptr<outlook::Application>& mail() const { return m_mail; }
    // The mail application the wizard works with from now on; with null it
    // finds none.
    void setOutlook(std::shared_ptr<outlook::Application> application);
    // Where the trial draws its rows from from now on.
    void setUniformDraw(TrialSendout::UniformDraw draw) { m_draw = std::move(draw); }
    outlook::NameSpace& mapi();
    // Saves a draft in the Drafts folder and gives its entry id.
    QString addDraft(const QString& subject, const QString& body = QString());
    // Moves an item to Deleted Items, as a user deleting it would.
    void deleteItem(const QString& entryId);
    // Removes an item from the mailbox altogether, as emptying Deleted Items does.
    void deleteForGood(const QString& entryId);
    int count(qint16 folder);
    QStringList subjectsIn(qint16 folder);

    // Next on the current page; true when the page changed.
    bool next();
    bool back();

private:
    TestHome m_home;
    FixedMeasures m_measures;
    std::unique_ptr<frmMain> m_wizard;
    std::shared_ptr<outlook::Application> m_mail;
    std::shared_ptr<class SwitchedOutlook> m_switched;
    TrialSendout::UniformDraw m_draw = TrialSendout::SystemDraw;
    std::shared_ptr<outlook::NameSpace> m_mapi;
};
