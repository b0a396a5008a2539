#include "platform/mail/windows/AccountDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

template <class W> W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

AccountDialog::AccountDialog(const SmtpAccount& account, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AccountDialog"));
    setWindowTitle(tr("Mail Account"));
    m_server = named(new QLineEdit(account.host, this), "txtServer");
    m_port = named(new QSpinBox(this), "spnPort");
    m_port->setRange(1, 65535);
    m_port->setValue(account.port);
    m_security = named(new QComboBox(this), "cboSecurity");
    for (auto security :
         {SmtpAccount::Security::StartTls, SmtpAccount::Security::Tls, SmtpAccount::Security::None})
        m_security->addItem(SmtpAccount::securityName(security), int(security));
    m_security->setCurrentIndex(m_security->findData(int(account.security)));
    m_user = named(new QLineEdit(account.user, this), "txtUser");
    m_password = named(new QLineEdit(this), "txtPassword");
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("kept until the program ends"));
    m_senderAddress = named(new QLineEdit(account.senderAddress, this), "txtSenderAddress");
    m_senderName = named(new QLineEdit(account.senderName, this), "txtSenderName");
    m_perMinute = named(new QSpinBox(this), "spnPerMinute");
    m_perMinute->setRange(0, 100000);
    m_perMinute->setSpecialValueText(tr("no limit"));
    m_perMinute->setValue(account.messagesPerMinute);
    m_connections = named(new QSpinBox(this), "spnConnections");
    m_connections->setRange(1, SmtpAccount::kMaxConnections);
    m_connections->setValue(account.connections);
    m_connections->setToolTip(tr("How many connections to the server are used at once"));
    m_verify = named(new QCheckBox(tr("Check the server's certificate"), this), "chkVerify");
    m_verify->setChecked(account.verifyCertificates);
    m_saveSent = named(new QCheckBox(tr("Keep sent mail in Sent Items"), this), "chkSaveSent");
    m_saveSent->setChecked(account.saveSentItems);
    connect(m_security, &QComboBox::currentIndexChanged, this, [this] { securityChanged(); });

    // The user's own IMAP account: optional, for sent copies and bounces.
    m_imapServer = named(new QLineEdit(account.imap.host, this), "txtImapServer");
    m_imapServer->setPlaceholderText(tr("none: no copies in Sent, no bounces"));
    m_imapPort = named(new QSpinBox(this), "spnImapPort");
    m_imapPort->setRange(1, 65535);
    m_imapPort->setValue(account.imap.port);
    m_imapSecurity = named(new QComboBox(this), "cboImapSecurity");
    for (auto security :
         {ImapAccount::Security::Tls, ImapAccount::Security::StartTls, ImapAccount::Security::None})
        m_imapSecurity->addItem(ImapAccount::securityName(security), int(security));
    m_imapSecurity->setCurrentIndex(m_imapSecurity->findData(int(account.imap.security)));
    m_imapSameUser = named(new QCheckBox(tr("Same user and password as for outgoing mail"), this),
                           "chkImapSameUser");
    m_imapSameUser->setChecked(account.imap.sameUserAsOutgoing());
    m_imapUser = named(new QLineEdit(account.imap.user, this), "txtImapUser");
    m_imapPassword = named(new QLineEdit(this), "txtImapPassword");
    m_imapPassword->setEchoMode(QLineEdit::Password);
    m_imapPassword->setPlaceholderText(tr("kept until the program ends"));
    m_bounceFolder = named(new QLineEdit(account.imap.bounceFolder, this), "txtBounceFolder");
    m_bounceFolder->setPlaceholderText(tr("optional, looked in besides the Inbox"));
    m_reportFolder = named(new QLineEdit(account.imap.reportFolder, this), "txtReportFolder");
    m_reportFolder->setPlaceholderText(tr("optional: bounces found are moved there"));
    connect(m_imapServer, &QLineEdit::textChanged, this, [this] { imapChanged(); });
    connect(m_imapSecurity, &QComboBox::currentIndexChanged, this, [this] { imapChanged(); });
    connect(m_imapSameUser, &QCheckBox::toggled, this, [this] { imapChanged(); });
    auto* imapForm = new QFormLayout;
    imapForm->addRow(tr("IMAP s&erver:"), m_imapServer);
    imapForm->addRow(tr("IMAP p&ort:"), m_imapPort);
    imapForm->addRow(tr("IMAP securit&y:"), m_imapSecurity);
    imapForm->addRow(QString(), m_imapSameUser);
    imapForm->addRow(tr("IMAP use&r:"), m_imapUser);
    imapForm->addRow(tr("IMAP passwor&d:"), m_imapPassword);
    imapForm->addRow(tr("&Bounce folder:"), m_bounceFolder);
    imapForm->addRow(tr("Move bounces &to:"), m_reportFolder);
    auto* imapGroup = new QGroupBox(tr("Your mailbox (IMAP)"), this);
    imapGroup->setLayout(imapForm);

    // The provider's daily cap.
    m_perDay = named(new QSpinBox(this), "spnPerDay");
    m_perDay->setRange(0, 100'000'000);
    m_perDay->setSpecialValueText(tr("no limit"));
    m_perDay->setValue(account.messagesPerDay);
    m_perDay->setToolTip(tr("Providers cap the mail an account sends in a day and lock an "
                            "account that sends more (Gmail: about 500 for a personal account, "
                            "2,000 for an organisation's). Delivery holds until the next day "
                            "once this many went out today."));

    auto* form = new QFormLayout;
    form->addRow(tr("SMTP &server:"), m_server);
    form->addRow(tr("&Port:"), m_port);
    form->addRow(tr("S&ecurity:"), m_security);
    form->addRow(tr("&User:"), m_user);
    form->addRow(tr("Pass&word:"), m_password);
    form->addRow(tr("Sender &address:"), m_senderAddress);
    form->addRow(tr("Sender &name:"), m_senderName);
    form->addRow(tr("&Messages per minute:"), m_perMinute);
    form->addRow(tr("Messa&ges per day:"), m_perDay);
    form->addRow(tr("Connec&tions:"), m_connections);
    form->addRow(QString(), m_verify);
    form->addRow(QString(), m_saveSent);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(imapGroup);
    layout->addWidget(buttons);
    securityChanged();
    imapChanged();
}

void AccountDialog::imapChanged() {
    const bool on = !m_imapServer->text().trimmed().isEmpty();
    // As for SMTP: no login, and so no user or password, without encryption.
    const bool encrypted =
        m_imapSecurity->currentData().toInt() != int(ImapAccount::Security::None);
    const bool ownUser = on && encrypted && !m_imapSameUser->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{m_imapPort, m_imapSecurity, m_bounceFolder,
                                                      m_reportFolder})
        w->setEnabled(on);
    m_imapSameUser->setEnabled(on && encrypted);
    m_imapUser->setEnabled(ownUser);
    m_imapPassword->setEnabled(ownUser);
}

void AccountDialog::securityChanged() {
    // Without encryption there is never a login: no password in the clear.
    const bool encrypted = m_security->currentData().toInt() != int(SmtpAccount::Security::None);
    m_user->setEnabled(encrypted);
    m_password->setEnabled(encrypted);
    m_verify->setEnabled(encrypted);
}

SmtpAccount AccountDialog::account() const {
    SmtpAccount account;
    account.host = m_server->text().trimmed();
    account.port = m_port->value();
    account.security = SmtpAccount::Security(m_security->currentData().toInt());
    account.user = m_user->text().trimmed();
    account.senderAddress = m_senderAddress->text().trimmed();
    account.senderName = m_senderName->text().trimmed();
    account.messagesPerMinute = m_perMinute->value();
    account.connections = m_connections->value();
    account.verifyCertificates = m_verify->isChecked();
    account.saveSentItems = m_saveSent->isChecked();
    account.imap.host = m_imapServer->text().trimmed();
    account.imap.port = m_imapPort->value();
    account.imap.security = ImapAccount::Security(m_imapSecurity->currentData().toInt());
    account.imap.user = m_imapSameUser->isChecked() ? QString() : m_imapUser->text().trimmed();
    account.imap.bounceFolder = m_bounceFolder->text().trimmed();
    account.imap.reportFolder = m_reportFolder->text().trimmed();

    account.messagesPerDay = m_perDay->value();
    return account;
}

QString AccountDialog::password() const {
    return m_password->text();
}

QString AccountDialog::imapPassword() const {
    return m_imapSameUser->isChecked() ? QString() : m_imapPassword->text();
}
