#include "MailWizard.h"

#include "app/globals/modGlobals.h"
#include "describe/PreviewList.h"
#include "platform/component/CreateObject.h"
#include "platform/mail/store/MailStore.h"
#include "wizard/DescribePage.h"
#include "wizard/DraftPage.h"
#include "wizard/SourcePage.h"
#include "wizard/frmMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

const QByteArray MailWizard::kPeople =
    "FirstName;Mail;City\r\nAnn;ann@example.org;Oslo\r\nBob;bob@example.org;Rome\r\n";

MailWizard::MailWizard(const QByteArray& receivers, int emailColumn,
                       std::unique_ptr<PageWork> work) {
    gHasADO = false;
    gHasDataLinks = false;
    gOutlook = CreateObjectAs<outlook::Application>(QStringLiteral("Outlook.Application"));
    if (!gOutlook)
        qFatal("the mail component could not be created");
    m_mail = gOutlook;

    const QString path = m_home.file(QStringLiteral("receivers.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(receivers) != receivers.size())
        qFatal("cannot write the receiver file");
    file.close();

    m_wizard = std::make_unique<frmMain>(frmMain::Services{&m_measures, std::move(work)});
    if (!m_wizard->Form_Load())
        qFatal("the wizard did not load");
    m_wizard->show();
    next();
    m_wizard->sourcePage->txtDSFilename->setText(path);
    m_wizard->sourcePage->txtDSFileColSeparators->setText(QStringLiteral(";"));
    m_wizard->sourcePage->txtDSFirstrowISColumn->setChecked(true);
    next();
    QTreeWidget& list = *m_wizard->describePage->lstRDData;
    if (emailColumn > 0 && emailColumn <= PreviewList::ColumnCount(list))
        PreviewList::DescribeColumn(list, emailColumn, PreviewList::ColumnName(list, emailColumn),
                                    true);
}

MailWizard::~MailWizard() {
    m_wizard.reset();
    m_mapi.reset();
    gOutlook.reset();
    m_mail.reset();
}

QComboBox& MailWizard::drafts() {
    return *m_wizard->draftPage->lstSDDrafts;
}

QStringList MailWizard::listed() {
    QStringList subjects;
    for (int i = 0; i < drafts().count(); ++i)
        subjects << drafts().itemText(i);
    return subjects;
}

QString MailWizard::tag() {
    return m_wizard->draftPage->Drafts().Tag();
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
    store->remove(entryId);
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
