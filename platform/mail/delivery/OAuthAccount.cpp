#include "platform/mail/delivery/OAuthAccount.h"

#include <QUrl>

namespace {

// Microsoft's common endpoint serves work, school and personal accounts alike.
constexpr const char* kMicrosoftAuthorize =
    "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
constexpr const char* kMicrosoftToken =
    "https://login.microsoftonline.com/common/oauth2/v2.0/token";
constexpr const char* kGoogleAuthorize = "https://accounts.google.com/o/oauth2/v2/auth";
constexpr const char* kGoogleToken = "https://oauth2.googleapis.com/token";

QString text(const QMap<QString, QVariant>& values, const char* name) {
    return values.value(QLatin1String(name)).toString().trimmed();
}

} // namespace

std::optional<OAuthAccount::Provider> OAuthAccount::parseProvider(const QString& text) {
    const QString name = text.trimmed().toLower();
    if (name == QLatin1String("microsoft"))
        return Provider::Microsoft;
    if (name == QLatin1String("google"))
        return Provider::Google;
    if (name == QLatin1String("other"))
        return Provider::Other;
    return std::nullopt;
}

QString OAuthAccount::providerName(Provider provider) {
    switch (provider) {
    case Provider::Google:
        return QStringLiteral("google");
    case Provider::Other:
        return QStringLiteral("other");
    case Provider::Microsoft:
        break;
    }
    return QStringLiteral("microsoft");
}

QString OAuthAccount::providerTitle(Provider provider) {
    switch (provider) {
    case Provider::Google:
        return QStringLiteral("Google");
    case Provider::Other:
        return QStringLiteral("your provider");
    case Provider::Microsoft:
        break;
    }
    return QStringLiteral("Microsoft");
}

QString OAuthAccount::effectiveAuthorizationUrl() const {
    switch (provider) {
    case Provider::Microsoft:
        return QLatin1String(kMicrosoftAuthorize);
    case Provider::Google:
        return QLatin1String(kGoogleAuthorize);
    case Provider::Other:
        break;
    }
    return authorizationUrl;
}

QString OAuthAccount::effectiveTokenUrl() const {
    switch (provider) {
    case Provider::Microsoft:
        return QLatin1String(kMicrosoftToken);
    case Provider::Google:
        return QLatin1String(kGoogleToken);
    case Provider::Other:
        break;
    }
    return tokenUrl;
}

QStringList OAuthAccount::effectiveScopes() const {
    switch (provider) {
    case Provider::Microsoft:
        // SMTP and IMAP, and a refresh token (offline_access).
        return {QStringLiteral("https://outlook.office.com/SMTP.Send"),
                QStringLiteral("https://outlook.office.com/IMAP.AccessAsUser.All"),
                QStringLiteral("offline_access")};
    case Provider::Google:
        return {QStringLiteral("https://mail.google.com/")};
    case Provider::Other:
        break;
    }
    return scopes.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString OAuthAccount::setUpProblem() const {
    if (clientId.isEmpty())
        return QStringLiteral("No client ID is set up for signing in with %1.")
            .arg(providerTitle(provider));
    for (const QString& address : {effectiveAuthorizationUrl(), effectiveTokenUrl()}) {
        if (!isAllowedEndpoint(QUrl(address, QUrl::StrictMode)))
            return QStringLiteral("The sign-in address \"%1\" is not an https address.")
                .arg(address.left(200));
    }
    return QString();
}

bool OAuthAccount::isAllowedEndpoint(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Plain http only to this machine, where nothing travels over a network.
    const QString host = url.host();
    return url.scheme() == QLatin1String("http") &&
           (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
            host == QLatin1String("::1"));
}

OAuthAccount OAuthAccount::fromValues(const QMap<QString, QVariant>& values) {
    OAuthAccount account;
    if (const auto provider = parseProvider(text(values, kProviderValue)))
        account.provider = *provider;
    account.clientId = text(values, kClientIdValue);
    account.clientSecret = text(values, kClientSecretValue);
    account.authorizationUrl = text(values, kAuthorizationUrlValue);
    account.tokenUrl = text(values, kTokenUrlValue);
    account.scopes = text(values, kScopesValue).simplified();
    return account;
}

void OAuthAccount::addValues(QMap<QString, QVariant>& values) const {
    values.insert(QLatin1String(kProviderValue), providerName(provider));
    values.insert(QLatin1String(kClientIdValue), clientId);
    values.insert(QLatin1String(kClientSecretValue), clientSecret);
    values.insert(QLatin1String(kAuthorizationUrlValue), authorizationUrl);
    values.insert(QLatin1String(kTokenUrlValue), tokenUrl);
    values.insert(QLatin1String(kScopesValue), scopes);
}
