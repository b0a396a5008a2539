#pragma once

#include "platform/mail/delivery/SmtpAccount.h"

#include <QString>

#include <optional>

// The current user's default mail profile in the registry, kept the way the
// mailbox locator reads it:
//
//   HKEY_CURRENT_USER\<ProfilesKey>            "DefaultProfile" = profile name
//   ...\<profile>\Personal Folders             "001e6700"       = mailbox path
//   ...\<profile>\Mail Account                 the account values (SmtpAccount)
//
// The password is never part of it.
class MailProfile {
public:
    static constexpr const char* kProfilesKey =
        "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
    static constexpr const char* kDefaultProfileValue = "DefaultProfile";
    static constexpr const char* kStoreValue = "001e6700";
    static constexpr const char* kNewProfileName = "Default";
    static constexpr const char* kStoreSection = "Personal Folders";
    static constexpr const char* kAccountSection = "Mail Account";

    // The mailbox path of the default profile. Without a default profile one
    // is written, naming defaultStorePath, with a default account that is not
    // set up. A default profile without a mailbox path gets defaultStorePath
    // in its "Personal Folders" section. Nothing when the registry cannot be
    // read or written; error says why.
    static std::optional<QString> ensureStorePath(const QString& defaultStorePath,
                                                  QString* error = nullptr);

    // The account of the default profile; defaults for missing values, and an
    // account that is not set up when there is no profile.
    static SmtpAccount readAccount();
    static bool writeAccount(const SmtpAccount& account, QString* error = nullptr);
};
