#include "SendoutWizard.h"

#include "Controls.h"
#include "NamedMakers.h"

#include "platform/component/CreateObject.h"
#include "platform/filesystem/RegisterFileSystemComponent.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/automation/MailProfile.h"
#include "platform/mail/store/MailStore.h"
#include "wizard/PreviewList.h"
#include "wizard/frmExeTask.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

SendoutWizard::SendoutWizard(bool dataAccess, bool onSourcePage, bool deliver) {
    if (!server.isRunning()) {
        m_why = server.errorText();
        return;
    }
    RegisterFileSystemComponent();
    MailComponentOptions options;
    options.deliver = deliver;
    RegisterMailComponent(options);
    SmtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = server.port();
    account.security = SmtpAccount::Security::None;
    account.senderAddress = QStringLiteral("letters@example.org");
    if (!MailProfile::ensureStorePath(MailStore::defaultPath(), &m_why) ||
        !MailProfile::writeAccount(account, &m_why))
        return;
    mail = CreateObjectAs<outlook::Application>(QStringLiteral("Outlook.Application"));
    if (!mail) {
        m_why = QStringLiteral("no mail component");
        return;
    }
    ns = mail->GetNamespace(QStringLiteral("MAPI"));
    auto draft = ns->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    draft->setSubject(kSubject);
    draft->setHTMLBody(kBody);
    draft->Save();
    draftId = draft->EntryID();

    WizardServices services;
    services.outlook = mail;
    services.measures = &m_loadMeasures;
    services.hasADO = dataAccess;
    services.makeConnection = NamedConnectionMaker();
    window = std::make_unique<frmMain>(services);
    if (!window->Form_Load()) {
        m_why = QStringLiteral("the wizard did not load");
        return;
    }
    window->show();
    if (!onSourcePage) {
        m_ready = true;
        return;
    }
    window->btnNext->click();
    m_ready = window->intCurrentPage() == WizardPage::Source;
}

SendoutWizard::~SendoutWizard() {
    window.reset();
    frmExeTask::unload();
    ns.reset();
    mail.reset();
}

int SendoutWizard::count(qint16 folder) {
    return ns->GetDefaultFolder(folder)->Items()->Count();
}

bool SendoutWizard::fillTextSource(const QString& path) {
    control<QRadioButton>(*window, "optDSFile")->click();
    control<QLineEdit>(*window, "txtDSFilename")->setText(path);
    control<QLineEdit>(*window, "txtDSFileColSeparators")->setText(QStringLiteral(";"));
    control<QCheckBox>(*window, "txtDSFirstrowISColumn")->setChecked(true);
    window->btnNext->click();
    return window->intCurrentPage() == WizardPage::Describe;
}

bool SendoutWizard::fillWorkbookSource(const QString& path) {
    control<QRadioButton>(*window, "optDSFile")->click();
    control<QLineEdit>(*window, "txtDSFilename")->setText(path);
    control<QCheckBox>(*window, "txtDSFirstrowISColumn")->setChecked(true);
    window->btnNext->click();
    return window->intCurrentPage() == WizardPage::Describe;
}

bool SendoutWizard::fillDataSource(const QString& connectionString, const QString& statement) {
    control<QRadioButton>(*window, "optDSODBC")->click();
    control<QLineEdit>(*window, "txtDSConnectionString")->setText(connectionString);
    control<QPlainTextEdit>(*window, "txtDSSQL")->setPlainText(statement);
    window->btnNext->click();
    return window->intCurrentPage() == WizardPage::Describe;
}

bool SendoutWizard::walkToStart(int emailColumn) {
    QTreeWidget& list = *control<QTreeWidget>(*window, "lstRDData");
    PreviewList::describeColumn(list, emailColumn, PreviewList::columnName(list, emailColumn),
                                true);
    window->btnNext->click();
    if (window->intCurrentPage() != WizardPage::Draft)
        return false;
    // The draft list as page 3 keeps it: subjects, and their entry ids in the tag.
    QComboBox& drafts = *control<QComboBox>(*window, "lstSDDrafts");
    drafts.clear();
    drafts.addItem(kSubject);
    drafts.setProperty("Tag", draftId + QLatin1Char(';'));
    drafts.setCurrentIndex(0);
    window->btnNext->click();
    window->btnNext->click();
    return window->intCurrentPage() == WizardPage::Sendout;
}

void SendoutWizard::finish() {
    window->btnNext->click();
}
