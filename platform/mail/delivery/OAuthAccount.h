#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>

// How the account signs in with the provider's own sign-in (OAuth 2.0): the
// provider, the client ID the user registered there, and for "other" the
// provider's addresses and scopes. Kept in the "Mail Account" section beside
// the SMTP values; the tokens are never part of it.
struct OAuthAccount {
    enum class Provider { Microsoft, Google, Other };

    static constexpr const char* kProviderValue = "OAuth Provider";
    static constexpr const char* kClientIdValue = "OAuth Client ID";
    static constexpr const char* kClientSecretValue = "OAuth Client Secret";
    static constexpr const char* kAuthorizationUrlValue = "OAuth Authorization URL";
    static constexpr const char* kTokenUrlValue = "OAuth Token URL";
    static constexpr const char* kScopesValue = "OAuth Scopes";

    Provider provider = Provider::Microsoft;
    QString clientId;
    // Only where a provider issues one to desktop programs; then it is not a secret.
    QString clientSecret;
    // For Provider::Other; the known providers use their own addresses.
    QString authorizationUrl;
    QString tokenUrl;
    QString scopes; // separated by spaces

    // The addresses and scopes in use: the provider's own, or those given for "other".
    QString effectiveAuthorizationUrl() const;
    QString effectiveTokenUrl() const;
    QStringList effectiveScopes() const;
    // What is missing before a sign-in can start; empty when nothing is.
    QString setUpProblem() const;

    // An https address, or plain http to this machine's loopback address.
    static bool isAllowedEndpoint(const QUrl& url);

    static OAuthAccount fromValues(const QMap<QString, QVariant>& values);
    void addValues(QMap<QString, QVariant>& values) const;

    // "microsoft", "google" or "other" in any letter case.
    static std::optional<Provider> parseProvider(const QString& text);
    static QString providerName(Provider provider);
    // "Microsoft", "Google", "your provider": for messages.
    static QString providerTitle(Provider provider);

    friend bool operator==(const OAuthAccount&, const OAuthAccount&) = default;
};
