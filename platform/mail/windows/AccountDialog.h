#pragma once

#include "platform/mail/delivery/OAuthTokens.h"
#include "platform/mail/delivery/SmtpAccount.h"
#include "platform/mail/signin/MailSettingsLookup.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class AccessTokens;
class OAuthSignIn;
class QLabel;
class QPushButton;

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

// Edits the mail account's settings and takes a password to keep in memory,
// or signs in with the provider (the tokens go to AccessTokens, never into
// the account). Fills the server settings from the sender address when asked.
class AccountDialog : public QDialog {
    Q_OBJECT

public:
    explicit AccountDialog(const SmtpAccount& account, QWidget* parent = nullptr);

    SmtpAccount account() const;
    // Empty when the user typed none.
    QString password() const;
    // The IMAP user's own password; empty when none was typed or the IMAP
    // account uses the SMTP user and password.
    QString imapPassword() const;

    // Where a sign-in keeps its tokens; without it the sign-in is off.
    void setAccessTokens(std::shared_ptr<AccessTokens> tokens);
    // How "Find settings" looks beyond the program's table; tests aim it
    // at a server of their own.
    static void setLookupOptions(const MailSettingsLookup::Options& options);

private:
    void signInMethodChanged();
    void signIn();
    void signedIn(const OAuthTokens& tokens);
    void showSignInState();
    void findSettings();
    void fill(const SmtpAccount& account);
    void securityChanged();
    void imapChanged();

    QLineEdit* m_server;
    QSpinBox* m_port;
    QComboBox* m_security;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_senderAddress;
    QLineEdit* m_senderName;
    QSpinBox* m_perMinute;
    QSpinBox* m_connections = nullptr;
    QCheckBox* m_verify;
    QCheckBox* m_saveSent;
    QLineEdit* m_imapServer;
    QSpinBox* m_imapPort;
    QComboBox* m_imapSecurity;
    QCheckBox* m_imapSameUser;
    QLineEdit* m_imapUser;
    QLineEdit* m_imapPassword;
    QLineEdit* m_bounceFolder;
    QLineEdit* m_reportFolder;
    QComboBox* m_signInMethod;
    QComboBox* m_oauthProvider;
    QLineEdit* m_oauthClientId;
    QLineEdit* m_oauthClientSecret;
    QLineEdit* m_oauthAuthorizationUrl;
    QLineEdit* m_oauthTokenUrl;
    QLineEdit* m_oauthScopes;
    QPushButton* m_signIn;
    QLabel* m_signedInAs;
    QLabel* m_signInAddress;
    QLineEdit* m_redirectAddress;
    QPushButton* m_findSettings;
    QLabel* m_findResult;
    std::shared_ptr<AccessTokens> m_tokens;
    QPointer<OAuthSignIn> m_signInFlow;

    QSpinBox* m_perDay;
};
