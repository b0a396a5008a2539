#pragma once

#include "platform/mail/delivery/SmtpAccount.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

// Edits the mail account's settings and takes a password to keep in memory.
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

private:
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

    QSpinBox* m_perDay;
};
