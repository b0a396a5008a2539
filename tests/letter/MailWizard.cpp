#include "MailWizard.h"

#include "Controls.h"

#include "letter/Outlook.h"
#include "platform/component/CreateObject.h"
#include "platform/mail/store/MailStore.h"
#include "wizard/PreviewList.h"
#include "wizard/frmMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

// Passes every call to the application a test switched to; with none, every
// call fails as an application that is not there.
class SwitchedOutlook : public outlook::Application {
public:
    std::shared_ptr<outlook::Application> target;

    QString Version() const override { return real().Version(); }
    std::shared_ptr<outlook::NameSpace> GetNamespace(const QString& type) override {
        return real().GetNamespace(type);
    }

private:
    outlook::Application& real() const {
        if (!target)
            throw outlook::Error("no mail application");
        return *target;
    }
};

const QByteArray MailWizard::kPeople =
    "FirstName;Mail;City\r\nAnn;ann@example.org;Oslo\r\nBob;bob@example.org;Rome\r\n";

MailWizard::MailWizard(const QByteArray& receivers, int emailColumn,
                       std::unique_ptr<WizardSteps> steps) {
    m_mail = CreateObjectAs<outlook::Application>(QStringLiteral("Outlook.Application"));
    if (!m_mail)
        qFatal("the mail component could not be created");
    m_switched = std::make_shared<SwitchedOutlook>();
    m_switched->target = m_mail;

    const QString path = m_home.file(QStringLiteral("receivers.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(receivers) != receivers.size())
        qFatal("cannot write the receiver file");
    file.close();

    WizardServices services;
    services.outlook = m_switched;
    services.measures = &m_measures;
    services.draw = [this] {
        return m_draw();
    };
    m_wizard = std::make_unique<frmMain>(services, std::move(steps));
    if (!m_wizard->Form_Load())
        qFatal("the wizard did not load");
    m_wizard->show();
    next();
    control<QLineEdit>(*m_wizard, "txtDSFilename")->setText(path);
    control<QLineEdit>(*m_wizard, "txtDSFileColSeparators")->setText(QStringLiteral(";"));
    control<QCheckBox>(*m_wizard, "txtDSFirstrowISColumn")->setChecked(true);
    next();
    QTreeWidget& list = *control<QTreeWidget>(*m_wizard, "lstRDData");
    if (emailColumn > 0 && emailColumn <= PreviewList::columnCount(list))
        PreviewList::describeColumn(list, emailColumn, PreviewList::columnName(list, emailColumn),
                                    true);
}

MailWizard::~MailWizard() {
    m_wizard.reset();
    m_mapi.reset();
    m_switched.reset();
    m_mail.reset();
}

void MailWizard::setOutlook(std::shared_ptr<outlook::Application> application) {
    m_switched->target = std::move(application);
}

QComboBox& MailWizard::drafts() {
    return *control<QComboBox>(*m_wizard, "lstSDDrafts");
}

QStringList MailWizard::listed() {
    QStringList subjects;
    for (int i = 0; i < drafts().count(); ++i)
        subjects << drafts().itemText(i);
    return subjects;
}

QString MailWizard::tag() {
    return drafts().property("Tag").toString();
}

outlook::NameSpace& MailWizard::mapi() {
    if (!m_mapi)
        m_mapi = m_mail->GetNamespace(QStringLiteral("MAPI"));
    return *m_mapi;
}

QString MailWizard::addDraft(const QString& subject, const QString& body) {
    auto item = mapi().GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    item->setSubject(subject);
    item->setHTMLBody(body);
    item->Save();
    return item->EntryID();
}

void MailWizard::deleteItem(const QString& entryId) {
    auto item = mapi().GetItemFromID(entryId);
    item->Move(*mapi().GetDefaultFolder(outlook::olFolderDeletedItems));
}

void MailWizard::deleteForGood(const QString& entryId) {
    QString error;
    auto store = MailStore::open(MailStore::defaultPath(), &error);
    if (!store)
        qFatal("cannot open the mailbox: %s", qPrintable(error));
    store->items().remove(entryId);
}

int MailWizard::count(qint16 folder) {
    return mapi().GetDefaultFolder(folder)->Items()->Count();
}

QStringList MailWizard::subjectsIn(qint16 folder) {
    auto items = mapi().GetDefaultFolder(folder)->Items();
    QStringList subjects;
    for (int i = 1; i <= items->Count(); ++i)
        subjects << items->Item(i)->Subject();
    return subjects;
}

bool MailWizard::next() {
    const WizardPage before = m_wizard->intCurrentPage();
    QTest::mouseClick(m_wizard->btnNext, Qt::LeftButton);
    return m_wizard->intCurrentPage() != before;
}

bool MailWizard::back() {
    const WizardPage before = m_wizard->intCurrentPage();
    QTest::mouseClick(m_wizard->btnBack, Qt::LeftButton);
    return m_wizard->intCurrentPage() != before;
}
