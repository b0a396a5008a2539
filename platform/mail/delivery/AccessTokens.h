#pragma once

#include "platform/mail/delivery/OAuthTokenClient.h"
#include "platform/mail/delivery/OAuthTokens.h"
#include "platform/mail/delivery/RefreshTokenStore.h"
#include "platform/mail/delivery/SmtpAccount.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// The access tokens of accounts that sign in with their provider, shared by
// the SMTP lanes and the IMAP worker. Hands out a kept token while it has
// more than a minute left, else asks the provider for a new one with the
// refresh token (one refresh at a time, so a provider that rotates refresh
// tokens never sees the old one twice). Safe from several threads; token()
// may wait on the network, so never call it on the user-interface thread.
class AccessTokens {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // What token() gives: a token, or why there is none.
    struct Result {
        QString token;
        QString error;             // in words, when there is no token
        bool signInNeeded = false; // only the user can put it right: sign in again
        bool ok() const { return !token.isEmpty(); }
    };

    // A token with less than this left is refreshed before it is used.
    static constexpr std::chrono::seconds kRefreshAhead{60};

    AccessTokens(std::shared_ptr<RefreshTokenStore> store,
                 OAuthTokenClient client = OAuthTokenClient(), Clock clock = {});

    Result token(const SmtpAccount& account);
    // The server refused this token: the next token() refreshes.
    void refused(const SmtpAccount& account, const QString& token);
    // A sign-in gave these tokens; false when the refresh token lives for
    // this session only (no secret store). May wait on the secret store.
    bool signedIn(const SmtpAccount& account, const OAuthTokens& tokens);
    // Forgets the account's tokens, in the secret store too.
    void signOut(const SmtpAccount& account);
    // A refresh token is known for the account (looked up in the secret store).
    bool hasRefreshToken(const SmtpAccount& account) const;

    // The name the tokens are kept under: the provider's token address,
    // the client and the user who signs in.
    static RefreshTokenStore::Key keyOf(const SmtpAccount& account);

private:
    struct Kept {
        QString token;
        std::chrono::steady_clock::time_point expires;
    };
    static QString cacheKey(const RefreshTokenStore::Key& key);

    std::shared_ptr<RefreshTokenStore> m_store;
    OAuthTokenClient m_client;
    Clock m_clock;
    std::mutex m_refreshing; // one refresh at a time; taken before m_mutex
    mutable std::mutex m_mutex;
    QHash<QString, Kept> m_kept;
    // The provider's words when it refused a refresh token, kept until the
    // next sign-in: every lane that asks after it says the same thing.
    QHash<QString, QString> m_refusedSignIn;
};
