#include "platform/mail/delivery/AccessTokens.h"

#include <utility>
#include <variant>

AccessTokens::AccessTokens(std::shared_ptr<RefreshTokenStore> store, OAuthTokenClient client,
                           Clock clock)
    : m_store(std::move(store)), m_client(std::move(client)), m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] {
            return std::chrono::steady_clock::now();
        };
}

RefreshTokenStore::Key AccessTokens::keyOf(const SmtpAccount& account) {
    return {account.oauth.effectiveTokenUrl(), account.oauth.clientId, account.user};
}

QString AccessTokens::cacheKey(const RefreshTokenStore::Key& key) {
    return key.tokenUrl + QLatin1Char('\n') + key.clientId + QLatin1Char('\n') + key.user.toLower();
}

AccessTokens::Result AccessTokens::token(const SmtpAccount& account) {
    const QString problem = account.oauth.setUpProblem();
    if (!problem.isEmpty())
        return {QString(), problem, true};
    const RefreshTokenStore::Key key = keyOf(account);
    const QString name = cacheKey(key);
    std::lock_guard refreshing(m_refreshing);
    {
        // Another lane may have refreshed while this one waited.
        std::lock_guard lock(m_mutex);
        if (const auto it = m_kept.constFind(name);
            it != m_kept.constEnd() && it->expires - kRefreshAhead > m_clock())
            return {it->token, QString(), false};
    }
    const std::optional<QString> refreshToken = m_store->load(key);
    if (!refreshToken) {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_refusedSignIn.constFind(name); it != m_refusedSignIn.constEnd())
            return {QString(), *it, true};
        return {QString(),
                QStringLiteral("Letterloom is not signed in to %1 as \"%2\". Sign in in the "
                               "account settings.")
                    .arg(OAuthAccount::providerTitle(account.oauth.provider), account.user),
                true};
    }
    const OAuthTokens::Answer answer = m_client.refresh(account.oauth, *refreshToken);
    if (const auto* refusal = std::get_if<OAuthTokens::Refusal>(&answer)) {
        const bool again = refusal->kind == OAuthTokens::Refusal::Kind::SignInAgain;
        // A refused refresh token is of no further use.
        if (again) {
            m_store->remove(key);
            std::lock_guard lock(m_mutex);
            m_refusedSignIn.insert(name, refusal->message);
        }
        return {QString(), refusal->message, again};
    }
    const auto& tokens = std::get<OAuthTokens>(answer);
    // A provider that rotates refresh tokens sends the next one with the access token.
    if (!tokens.refreshToken.isEmpty() && tokens.refreshToken != *refreshToken)
        m_store->save(key, tokens.refreshToken);
    std::lock_guard lock(m_mutex);
    m_kept.insert(name, {tokens.accessToken, m_clock() + tokens.expiresIn});
    return {tokens.accessToken, QString(), false};
}

void AccessTokens::refused(const SmtpAccount& account, const QString& token) {
    std::lock_guard lock(m_mutex);
    const QString name = cacheKey(keyOf(account));
    if (const auto it = m_kept.constFind(name); it != m_kept.constEnd() && it->token == token)
        m_kept.remove(name);
}

bool AccessTokens::signedIn(const SmtpAccount& account, const OAuthTokens& tokens) {
    const RefreshTokenStore::Key key = keyOf(account);
    {
        std::lock_guard lock(m_mutex);
        m_kept.insert(cacheKey(key), {tokens.accessToken, m_clock() + tokens.expiresIn});
        m_refusedSignIn.remove(cacheKey(key));
    }
    if (tokens.refreshToken.isEmpty())
        return false;
    return m_store->save(key, tokens.refreshToken);
}

void AccessTokens::signOut(const SmtpAccount& account) {
    const RefreshTokenStore::Key key = keyOf(account);
    {
        std::lock_guard lock(m_mutex);
        m_kept.remove(cacheKey(key));
        m_refusedSignIn.remove(cacheKey(key));
    }
    m_store->remove(key);
}

bool AccessTokens::hasRefreshToken(const SmtpAccount& account) const {
    return m_store->load(keyOf(account)).has_value();
}
