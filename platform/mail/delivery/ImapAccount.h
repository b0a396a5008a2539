#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

// The user's own IMAP account beside the SMTP one: where copies of sent mail
// are filed and bounces are looked for. Optional; without a server nothing
// of it runs. Kept in the same "Mail Account" section as the SMTP values.
struct ImapAccount {
    enum class Security {
        Tls,      // TLS from the first byte (imaps)
        StartTls, // plain connection upgraded with STARTTLS; refused if the server cannot
        None,     // no encryption and therefore never a login
    };

    static constexpr const char* kServerValue = "IMAP Server";
    static constexpr const char* kPortValue = "IMAP Port";
    static constexpr const char* kSecurityValue = "IMAP Security";
    static constexpr const char* kUserValue = "IMAP User";
    static constexpr const char* kBounceFolderValue = "Bounce Folder";
    static constexpr const char* kReportFolderValue = "Bounce Report Folder";
    static constexpr const char* kPlainUnsubscribeValue = "Plain Unsubscribe Replies";

    static constexpr int kDefaultPort = 993;

    QString host; // empty: no IMAP account
    int port = kDefaultPort;
    Security security = Security::Tls;
    QString user;         // empty: the SMTP user and its password ("same as outgoing")
    QString bounceFolder; // looked in for bounces besides the Inbox; empty: none
    // Where a report about a mail of the program is moved once recorded;
    // empty: reports stay where they are.
    QString reportFolder;
    // Whether a reply whose subject is just "unsubscribe" (without the token
    // of an unsubscribe header) adds its sender to the do-not-mail list.
    bool plainUnsubscribeReplies = false;

    bool isConfigured() const { return !host.trimmed().isEmpty(); }
    bool sameUserAsOutgoing() const { return user.isEmpty(); }

    // Reads the values named above; a missing or unreadable value takes its default.
    static ImapAccount fromValues(const QMap<QString, QVariant>& values);
    void addValues(QMap<QString, QVariant>& values) const;

    // "tls", "starttls" or "none" in any letter case.
    static std::optional<Security> parseSecurity(const QString& text);
    static QString securityName(Security security);

    friend bool operator==(const ImapAccount&, const ImapAccount&) = default;
};
