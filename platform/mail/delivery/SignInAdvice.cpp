#include "platform/mail/delivery/SignInAdvice.h"

namespace SignInAdvice {

QString explain(const QString& reply, bool usesOAuth, bool loginRefused) {
    const QString said = reply.left(500);
    if (reply.contains(QLatin1String("5.7.30")) ||
        reply.contains(QLatin1String("Basic authentication is not supported"), Qt::CaseInsensitive))
        return QStringLiteral("Microsoft no longer takes a password from mail programs for this "
                              "account. In the account settings choose \"Sign in with the "
                              "provider\" (Microsoft) and sign in. The server said: %1")
            .arg(said);
    if (reply.contains(QLatin1String("5.7.139")))
        return QStringLiteral("Microsoft refused the password: password sign-in (SMTP AUTH) is "
                              "turned off for this account or its organisation. In the account "
                              "settings choose \"Sign in with the provider\" (Microsoft) and sign "
                              "in. The server said: %1")
            .arg(said);
    if (reply.contains(QLatin1String("5.7.9")) &&
        reply.contains(QLatin1String("pplication-specific password"), Qt::CaseInsensitive))
        return QStringLiteral("Google takes no account password from mail programs. In the "
                              "account settings choose \"Sign in with the provider\" (Google) "
                              "and sign in, or use an app password. The server said: %1")
            .arg(said);
    if (usesOAuth && loginRefused)
        return QStringLiteral("The server refused the sign-in with the provider's token. Sign in "
                              "again in the account settings; with Microsoft 365 the "
                              "organisation must also allow SMTP AUTH for the mailbox. The "
                              "server said: %1")
            .arg(said);
    return QString();
}

} // namespace SignInAdvice
