#pragma once

#include "platform/mail/delivery/SmtpAccount.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Finds the server settings of a sender address: first in the program's own
// table of common providers, else in the autoconfig file that mail programs
// read (https://autoconfig.<domain>/mail/config-v1.1.xml, then
// https://<domain>/.well-known/autoconfig/mail/config-v1.1.xml). The look-up
// goes over HTTPS only, follows a redirect only to the same host, gives up
// after a timeout, reads at most a small size and refuses a file with a
// document type (so no XML entity is ever expanded). Network work: never
// call lookUp() on the user-interface thread.
namespace MailSettingsLookup {

struct Settings {
    QString smtpHost;
    int smtpPort = 0;
    SmtpAccount::Security smtpSecurity = SmtpAccount::Security::StartTls;
    QString imapHost; // empty: none found
    int imapPort = 0;
    ImapAccount::Security imapSecurity = ImapAccount::Security::Tls;
    QString user; // the login name, often the address itself
    // Set when the provider wants its own sign-in rather than a password.
    std::optional<OAuthAccount::Provider> oauthProvider;
    QString foundIn; // "Gmail", or the autoconfig address
};

struct Options {
    std::chrono::seconds timeout{10};
    qsizetype maxSize = 64 * 1024;
    // For the tests: another port than 443, names resolved to 127.0.0.1
    // ("host:port:127.0.0.1", as libcurl takes them), a CA file trusted besides the system's.
    int port = 443;
    QStringList resolve;
    QString caFile;
};

struct Result {
    std::optional<Settings> settings;
    QString error; // why nothing was found
};

// The table's settings for the address's domain, or nothing.
std::optional<Settings> fromTable(const QString& address);
// The table, then autoconfig over the network.
Result lookUp(const QString& address, const Options& options = Options());
// Reads an autoconfig file; nothing, with the reason in error, when it is
// unusable.
std::optional<Settings> readAutoconfig(const QByteArray& xml, const QString& address,
                                       QString* error);
// Puts the settings into the account; the rest of it stays as it was.
void apply(const Settings& settings, SmtpAccount& account);

} // namespace MailSettingsLookup
