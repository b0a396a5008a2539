#pragma once

#include "platform/mail/delivery/OAuthAccount.h"
#include "platform/mail/delivery/OAuthTokens.h"

#include <chrono>

// Asks a provider's token endpoint for a new access token with the refresh
// token (RFC 6749 section 6), over libcurl: https only (plain http to this
// machine alone), no redirect followed, a timeout, and at most
// OAuthTokens::kMaxBody read. Network work: never call it on the
// user-interface thread.
class OAuthTokenClient {
public:
    struct Options {
        std::chrono::seconds timeout{30};
        QString caFile; // certificates trusted besides the system's; empty: the system's only
    };

    OAuthTokenClient();
    explicit OAuthTokenClient(Options options);

    OAuthTokens::Answer refresh(const OAuthAccount& account, const QString& refreshToken) const;

private:
    Options m_options;
};
