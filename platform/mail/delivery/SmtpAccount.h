#pragma once

#include "address/Mailbox.h"
#include "platform/mail/delivery/ImapAccount.h"
#include "platform/mail/delivery/OAuthAccount.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

// The settings of the one mail account the transport sends through. Read from
// and written to the "Mail Account" section of the mail profile; the password
// is never part of it.
struct SmtpAccount {
    enum class Security {
        StartTls, // plain connection upgraded with STARTTLS; refused if the server cannot
        Tls,      // TLS from the first byte (smtps)
        None,     // no encryption and therefore never a login
    };
    // How the login proves who it is: a password, or an access token from
    // the provider's sign-in (SASL XOAUTH2).
    enum class SignIn { Password, OAuth2 };

    // Names of the profile values that hold the settings.
    static constexpr const char* kServerValue = "SMTP Server";
    static constexpr const char* kPortValue = "SMTP Port";
    static constexpr const char* kSecurityValue = "SMTP Security";
    static constexpr const char* kUserValue = "SMTP User";
    static constexpr const char* kSenderAddressValue = "Sender Address";
    static constexpr const char* kSenderNameValue = "Sender Name";
    static constexpr const char* kMessagesPerMinuteValue = "Messages Per Minute";
    static constexpr const char* kVerifyCertificatesValue = "Verify Certificates";
    static constexpr const char* kSaveSentItemsValue = "Save Sent Items";
    static constexpr const char* kConnectionsValue = "Connections";
    static constexpr const char* kSignInMethodValue = "Sign-In Method";

    static constexpr int kDefaultPort = 587;
    // Connections to the server used at once; common providers accept three.
    static constexpr int kDefaultConnections = 3;
    static constexpr int kMaxConnections = 16;

    QString host; // empty: no account set up
    int port = kDefaultPort;
    Security security = Security::StartTls;
    QString user; // empty: no login
    QString senderAddress;
    QString senderName;
    int messagesPerMinute = 0; // 0: no limit
    bool verifyCertificates = true;
    bool saveSentItems = true;
    int connections = kDefaultConnections; // 1 to kMaxConnections
    SignIn signIn = SignIn::Password;
    OAuthAccount oauth; // used with SignIn::OAuth2
    // The user's own mailbox on an IMAP server: sent copies and bounces.
    ImapAccount imap;

    // The daily limit: providers cap what an account sends in a day (and lock
    // an account that goes beyond); delivery holds until the next day once
    // this many mails went out today.
    static constexpr const char* kMessagesPerDayValue = "Messages Per Day";
    int messagesPerDay = 0; // 0: no limit
    // The account the mails of a day are counted for: its server and user.
    QString deliveryKey() const;

    bool isConfigured() const { return !host.trimmed().isEmpty(); }
    // A login happens only with a user name and never over an unencrypted connection.
    bool wantsLogin() const { return !user.isEmpty() && security != Security::None; }
    // The login is made with the provider's access token instead of a password.
    bool usesOAuth() const { return signIn == SignIn::OAuth2 && wantsLogin(); }
    // The From of every mail: the sender's name and address as the recipient
    // rule reads them.
    Mailbox sender() const;
    // Delivered mail is also filed in the Sent folder of the IMAP account.
    bool keepsSentCopies() const { return saveSentItems && imap.isConfigured(); }

    // Builds an account from profile values keyed by the names above. Text or
    // numbers are accepted for every value; a missing or unreadable value takes
    // its default.
    static SmtpAccount fromValues(const QMap<QString, QVariant>& values);
    // The values to store: strings for the text settings, unsigned numbers for the others.
    QMap<QString, QVariant> toValues() const;

    // "starttls", "tls" or "none" in any letter case.
    static std::optional<Security> parseSecurity(const QString& text);
    static QString securityName(Security security);
    // "password" or "oauth2" in any letter case.
    static std::optional<SignIn> parseSignIn(const QString& text);
    static QString signInName(SignIn signIn);

    friend bool operator==(const SmtpAccount&, const SmtpAccount&) = default;
};
