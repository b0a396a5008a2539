#include "platform/mail/windows/AccountDialog.h"

#include "platform/mail/delivery/AccessTokens.h"
#include "platform/mail/signin/OAuthSignIn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

template <class W> W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

MailSettingsLookup::Options& lookupOptions() {
    static MailSettingsLookup::Options options;
    return options;
}

// Runs work on a thread of Qt's pool and hands its result to done on the
// receiver's thread, unless the receiver is gone by then.
template <class Work, class Done> void inBackground(QObject* receiver, Work work, Done done) {
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)] {
        auto result = work();
        if (guard)
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, done, result] {
                    if (guard)
                        done(result);
                },
                Qt::QueuedConnection);
    });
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

    // How the login proves who it is: a password, or the provider's sign-in.
    m_signInMethod = named(new QComboBox(this), "cboSignInMethod");
    m_signInMethod->addItem(tr("Password"), int(SmtpAccount::SignIn::Password));
    m_signInMethod->addItem(tr("Sign in with the provider (OAuth 2.0)"),
                            int(SmtpAccount::SignIn::OAuth2));
    m_oauthProvider = named(new QComboBox(this), "cboOAuthProvider");
    m_oauthProvider->addItem(tr("Microsoft (Outlook.com, Microsoft 365)"),
                             int(OAuthAccount::Provider::Microsoft));
    m_oauthProvider->addItem(tr("Google (Gmail)"), int(OAuthAccount::Provider::Google));
    m_oauthProvider->addItem(tr("Other"), int(OAuthAccount::Provider::Other));
    m_oauthClientId = named(new QLineEdit(this), "txtOAuthClientId");
    m_oauthClientId->setPlaceholderText(tr("registered with the provider, see the help"));
    m_oauthClientSecret = named(new QLineEdit(this), "txtOAuthClientSecret");
    m_oauthClientSecret->setPlaceholderText(tr("only where the provider gives one"));
    m_oauthAuthorizationUrl = named(new QLineEdit(this), "txtOAuthAuthorizationUrl");
    m_oauthTokenUrl = named(new QLineEdit(this), "txtOAuthTokenUrl");
    m_oauthScopes = named(new QLineEdit(this), "txtOAuthScopes");
    m_oauthScopes->setPlaceholderText(tr("separated by spaces"));
    m_signIn = named(new QPushButton(tr("S&ign in..."), this), "btnSignIn");
    m_signedInAs = named(new QLabel(this), "lblSignedInAs");
    m_signedInAs->setWordWrap(true);
    m_signedInAs->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_signInAddress = named(new QLabel(this), "lblSignInAddress");
    m_signInAddress->setWordWrap(true);
    m_signInAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_signInAddress->hide();
    m_redirectAddress = named(new QLineEdit(this), "txtRedirectAddress");
    m_redirectAddress->setPlaceholderText(
        tr("paste here the address the browser shows after the sign-in"));
    m_redirectAddress->hide();
    m_findSettings = named(new QPushButton(tr("&Find settings"), this), "btnFindSettings");
    m_findSettings->setToolTip(tr("Fills in the servers from the sender address"));
    m_findResult = named(new QLabel(this), "lblFindSettings");
    m_findResult->setWordWrap(true);
    connect(m_signInMethod, &QComboBox::currentIndexChanged, this,
            [this] { signInMethodChanged(); });
    connect(m_oauthProvider, &QComboBox::currentIndexChanged, this,
            [this] { signInMethodChanged(); });
    connect(m_signIn, &QPushButton::clicked, this, [this] { signIn(); });
    connect(m_redirectAddress, &QLineEdit::returnPressed, this, [this] {
        if (m_signInFlow)
            m_signInFlow->takeRedirect(m_redirectAddress->text());
    });
    connect(m_findSettings, &QPushButton::clicked, this, [this] { findSettings(); });
    auto* signInForm = new QFormLayout;
    signInForm->addRow(tr("Sign-in &method:"), m_signInMethod);
    signInForm->addRow(tr("Pro&vider:"), m_oauthProvider);
    signInForm->addRow(tr("&Client ID:"), m_oauthClientId);
    signInForm->addRow(tr("Client secret:"), m_oauthClientSecret);
    signInForm->addRow(tr("Sign-in address:"), m_oauthAuthorizationUrl);
    signInForm->addRow(tr("Token address:"), m_oauthTokenUrl);
    signInForm->addRow(tr("Scopes:"), m_oauthScopes);
    signInForm->addRow(m_signIn, m_signedInAs);
    signInForm->addRow(QString(), m_signInAddress);
    signInForm->addRow(QString(), m_redirectAddress);
    auto* signInGroup = new QGroupBox(tr("Sign-in"), this);
    signInGroup->setLayout(signInForm);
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
    form->addRow(QString(), m_findSettings);
    form->addRow(QString(), m_findResult);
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
    layout->addWidget(signInGroup);
    layout->addWidget(imapGroup);
    layout->addWidget(buttons);
    fill(account);
}

void AccountDialog::fill(const SmtpAccount& account) {
    m_server->setText(account.host);
    m_port->setValue(account.port);
    m_security->setCurrentIndex(m_security->findData(int(account.security)));
    m_user->setText(account.user);
    m_imapServer->setText(account.imap.host);
    m_imapPort->setValue(account.imap.port);
    m_imapSecurity->setCurrentIndex(m_imapSecurity->findData(int(account.imap.security)));
    m_signInMethod->setCurrentIndex(m_signInMethod->findData(int(account.signIn)));
    m_oauthProvider->setCurrentIndex(m_oauthProvider->findData(int(account.oauth.provider)));
    m_oauthClientId->setText(account.oauth.clientId);
    m_oauthClientSecret->setText(account.oauth.clientSecret);
    m_oauthAuthorizationUrl->setText(account.oauth.authorizationUrl);
    m_oauthTokenUrl->setText(account.oauth.tokenUrl);
    m_oauthScopes->setText(account.oauth.scopes);
    securityChanged();
    imapChanged();
    signInMethodChanged();
}

void AccountDialog::setAccessTokens(std::shared_ptr<AccessTokens> tokens) {
    m_tokens = std::move(tokens);
    signInMethodChanged();
}

void AccountDialog::setLookupOptions(const MailSettingsLookup::Options& options) {
    lookupOptions() = options;
}

void AccountDialog::signInMethodChanged() {
    const bool oauth = m_signInMethod->currentData().toInt() == int(SmtpAccount::SignIn::OAuth2);
    const bool other = m_oauthProvider->currentData().toInt() == int(OAuthAccount::Provider::Other);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_oauthProvider, m_oauthClientId, m_oauthClientSecret})
        w->setEnabled(oauth);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_oauthAuthorizationUrl, m_oauthTokenUrl, m_oauthScopes})
        w->setEnabled(oauth && other);
    m_signIn->setEnabled(oauth && m_tokens);
    // With the provider's sign-in no password is typed here.
    m_password->setEnabled(!oauth && m_user->isEnabled());
    m_imapPassword->setEnabled(!oauth && m_imapUser->isEnabled());
    showSignInState();
}

void AccountDialog::showSignInState() {
    const SmtpAccount account = this->account();
    if (!account.usesOAuth()) {
        m_signedInAs->clear();
        return;
    }
    if (!m_tokens) {
        m_signedInAs->setText(tr("Signing in is not available here."));
        return;
    }
    m_signedInAs->setText(tr("Looking up the sign-in..."));
    auto tokens = m_tokens;
    inBackground(
        this, [tokens, account] { return tokens->hasRefreshToken(account); },
        [this, user = account.user](bool known) {
            if (m_signInFlow)
                return;
            m_signedInAs->setText(known ? tr("Signed in as %1.").arg(user)
                                        : tr("Not signed in as %1.").arg(user));
        });
}

void AccountDialog::signIn() {
    const SmtpAccount account = this->account();
    if (!m_tokens)
        return;
    delete m_signInFlow.data();
    m_signInFlow = new OAuthSignIn(account, this);
    m_signInAddress->hide();
    m_redirectAddress->hide();
    m_redirectAddress->clear();
    m_signedInAs->setText(tr("Signing in in your browser..."));
    connect(m_signInFlow, &OAuthSignIn::browserUnavailable, this, [this](const QUrl& address) {
        m_signInAddress->setText(tr("No browser could be opened here. Open this address in a "
                                    "browser, sign in, then paste the address the browser shows "
                                    "at the end (it begins with http://127.0.0.1) below and press "
                                    "Enter:\n%1")
                                     .arg(address.toString(QUrl::FullyEncoded)));
        m_signInAddress->show();
        m_redirectAddress->show();
    });
    connect(m_signInFlow, &OAuthSignIn::failed, this, [this](const QString& message) {
        m_signInFlow->deleteLater();
        m_signInAddress->hide();
        m_redirectAddress->hide();
        m_signedInAs->setText(tr("Not signed in: %1").arg(message));
    });
    connect(m_signInFlow, &OAuthSignIn::succeeded, this, [this](const OAuthTokens& tokens) {
        m_signInFlow->deleteLater();
        signedIn(tokens);
    });
    m_signInFlow->start();
}

void AccountDialog::signedIn(const OAuthTokens& tokens) {
    m_signInAddress->hide();
    m_redirectAddress->hide();
    const SmtpAccount account = this->account();
    auto store = m_tokens;
    m_signedInAs->setText(tr("Keeping the sign-in..."));
    // The secret store may take a moment: not on this thread.
    inBackground(
        this, [store, account, tokens] { return store->signedIn(account, tokens); },
        [this, user = account.user](bool kept) {
            m_signedInAs->setText(
                kept ? tr("Signed in as %1.").arg(user)
                     : tr("Signed in as %1 until Letterloom ends: no secret store runs on this "
                          "desktop to keep the sign-in.")
                           .arg(user));
        });
}

void AccountDialog::findSettings() {
    const QString address = m_senderAddress->text().trimmed();
    m_findSettings->setEnabled(false);
    m_findResult->setText(tr("Looking for the settings of %1...").arg(address));
    const MailSettingsLookup::Options options = lookupOptions();
    inBackground(
        this, [address, options] { return MailSettingsLookup::lookUp(address, options); },
        [this](const MailSettingsLookup::Result& result) {
            m_findSettings->setEnabled(true);
            if (!result.settings) {
                m_findResult->setText(result.error);
                return;
            }
            SmtpAccount account = this->account();
            MailSettingsLookup::apply(*result.settings, account);
            fill(account);
            m_findResult->setText(
                tr("Filled in from %1; every value can be changed.").arg(result.settings->foundIn));
        });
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
    account.signIn = SmtpAccount::SignIn(m_signInMethod->currentData().toInt());
    account.oauth.provider = OAuthAccount::Provider(m_oauthProvider->currentData().toInt());
    account.oauth.clientId = m_oauthClientId->text().trimmed();
    account.oauth.clientSecret = m_oauthClientSecret->text().trimmed();
    account.oauth.authorizationUrl = m_oauthAuthorizationUrl->text().trimmed();
    account.oauth.tokenUrl = m_oauthTokenUrl->text().trimmed();
    account.oauth.scopes = m_oauthScopes->text().simplified();

    account.messagesPerDay = m_perDay->value();
    return account;
}

QString AccountDialog::password() const {
    return m_password->isEnabled() ? m_password->text() : QString();
}

QString AccountDialog::imapPassword() const {
    return m_imapSameUser->isChecked() ? QString() : m_imapPassword->text();
}
