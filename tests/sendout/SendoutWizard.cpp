#include "SendoutWizard.h"

#include "app/globals/modGlobals.h"
#include "describe/PreviewList.h"
#include "platform/component/CreateObject.h"
#include "platform/filesystem/RegisterFileSystemComponent.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/automation/MailProfile.h"
#include "platform/mail/store/MailStore.h"
#include "wizard/DescribePage.h"
#include "wizard/DraftPage.h"
#include "wizard/SendoutStep.h"
#include "wizard/SourcePage.h"
#include "wizard/frmExeTask.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

SendoutWizard::SendoutWizard(bool dataAccess) {
    gHasADO = dataAccess;
    gHasDataLinks = false;
    if (!server.isRunning()) {
        m_why = server.errorText();
        return;
    }
    RegisterFileSystemComponent();
    RegisterMailComponent();
    SmtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = server.port();
    account.security = SmtpAccount::Security::None;
    account.senderAddress = QStringLiteral("letters@example.org");
    if (!MailProfile::ensureStorePath(MailStore::defaultPath(), &m_why) ||
        !MailProfile::writeAccount(account, &m_why))
        return;
    gMailboxPath = MailStore::defaultPath();
    gOutlook = CreateObjectAs<outlook::Application>(QStringLiteral("Outlook.Application"));
    if (!gOutlook) {
        m_why = QStringLiteral("no mail component");
        return;
    }
    ns = gOutlook->GetNamespace(QStringLiteral("MAPI"));
    auto draft = ns->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    draft->setSubject(kSubject);
    draft->setHTMLBody(kBody);
    draft->Save();
    draftId = draft->EntryID();

    window = std::make_unique<frmMain>(frmMain::Services{&m_loadMeasures, nullptr});
    if (!window->Form_Load()) {
        m_why = QStringLiteral("the wizard did not load");
        return;
    }
    window->show();
    window->btnNext->click();
    m_ready = window->intCurrentPage() == 1;
}

SendoutWizard::~SendoutWizard() {
    window.reset();
    frmExeTask::Unload();
    ns.reset();
    gOutlook.reset();
    gMailboxPath.clear();
    gHasADO = false;
}

int SendoutWizard::count(qint16 folder) {
    return ns->GetDefaultFolder(folder)->Items()->Count();
}

bool SendoutWizard::fillTextSource(const QString& path) {
    SourcePage& page = *window->sourcePage;
    page.optDSFile->click();
    page.txtDSFilename->setText(path);
    page.txtDSFileColSeparators->setText(QStringLiteral(";"));
    page.txtDSFirstrowISColumn->setChecked(true);
    window->btnNext->click();
    return window->intCurrentPage() == 2;
}

bool SendoutWizard::fillDataSource(const QString& connectionString, const QString& statement) {
    SourcePage& page = *window->sourcePage;
    page.optDSODBC->click();
    page.txtDSConnectionString->setText(connectionString);
    page.txtDSSQL->setPlainText(statement);
    window->btnNext->click();
    return window->intCurrentPage() == 2;
}

bool SendoutWizard::walkToStart(int emailColumn) {
    QTreeWidget& list = *window->describePage->lstRDData;
    PreviewList::DescribeColumn(list, emailColumn, PreviewList::ColumnName(list, emailColumn),
                                true);
    window->btnNext->click();
    if (window->intCurrentPage() != 3)
        return false;
    // The draft list as page 3 keeps it: subjects, and their entry ids in the tag.
    QComboBox& drafts = *window->draftPage->lstSDDrafts;
    drafts.clear();
    drafts.addItem(kSubject);
    drafts.setProperty(kDraftEntryIdsProperty, draftId + QLatin1Char(';'));
    drafts.setCurrentIndex(0);
    window->btnNext->click();
    window->btnNext->click();
    return window->intCurrentPage() == 5;
}

void SendoutWizard::finish() {
    window->btnNext->click();
}
