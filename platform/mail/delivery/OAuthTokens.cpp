#include "platform/mail/delivery/OAuthTokens.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

using Refusal = OAuthTokens::Refusal;

Refusal unreadable(const QString& why) {
    return {Refusal::Kind::Unreadable,
            QStringLiteral("The provider's answer to the sign-in could not be used: %1").arg(why)};
}

// The provider's error code and description, kept to one short line of
// plain characters: they come from outside.
QString cleaned(const QString& text) {
    QString line;
    for (const QChar c : text.left(300))
        line.append(c.isPrint() ? c : QLatin1Char(' '));
    return line.simplified();
}

} // namespace

bool OAuthTokens::isUsableToken(const QString& token) {
    if (token.isEmpty() || token.size() > kMaxToken)
        return false;
    for (const QChar c : token)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    return true;
}

OAuthTokens::Answer OAuthTokens::read(long httpStatus, const QByteArray& body) {
    if (body.size() > kMaxBody)
        return unreadable(QStringLiteral("it is larger than %1 KB.").arg(kMaxBody / 1024));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const QJsonObject json = document.object();
    if (httpStatus >= 400 && httpStatus < 500 && document.isObject() &&
        json.value(QLatin1String("error")).isString()) {
        const QString code = cleaned(json.value(QLatin1String("error")).toString());
        const QString description =
            cleaned(json.value(QLatin1String("error_description")).toString());
        const QString said =
            description.isEmpty() ? code : code + QStringLiteral(": ") + description;
        // A refused grant or client needs the user; anything else may pass.
        if (code == QLatin1String("invalid_grant") || code == QLatin1String("invalid_client") ||
            code == QLatin1String("unauthorized_client") || code == QLatin1String("invalid_scope"))
            return Refusal{Refusal::Kind::SignInAgain,
                           QStringLiteral("The provider no longer accepts the sign-in (%1). "
                                          "Sign in again in the account settings.")
                               .arg(said)};
        return Refusal{Refusal::Kind::Failed,
                       QStringLiteral("The provider refused the token request (%1).").arg(said)};
    }
    if (httpStatus < 200 || httpStatus >= 300)
        return Refusal{
            Refusal::Kind::Failed,
            QStringLiteral("The provider's token service answered HTTP %1.").arg(httpStatus)};
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return unreadable(QStringLiteral("it is not JSON."));
    const QJsonValue access = json.value(QLatin1String("access_token"));
    if (!access.isString())
        return unreadable(QStringLiteral("it holds no access token."));
    OAuthTokens tokens;
    tokens.accessToken = access.toString();
    if (!isUsableToken(tokens.accessToken))
        return unreadable(QStringLiteral("the access token is empty, too long or holds "
                                         "characters a token cannot have."));
    const QJsonValue type = json.value(QLatin1String("token_type"));
    if (!type.isString() ||
        type.toString().compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0)
        return unreadable(QStringLiteral("the token is not a bearer token."));
    const QJsonValue refresh = json.value(QLatin1String("refresh_token"));
    if (!refresh.isUndefined()) {
        tokens.refreshToken = refresh.toString();
        if (!isUsableToken(tokens.refreshToken))
            return unreadable(QStringLiteral("the refresh token is empty, too long or holds "
                                             "characters a token cannot have."));
    }
    // Without a lifetime the token is taken for an hour, the usual one; a
    // number out of bounds is no lifetime.
    const QJsonValue expires = json.value(QLatin1String("expires_in"));
    double seconds = 3600;
    if (expires.isDouble())
        seconds = expires.toDouble();
    else if (expires.isString())
        seconds = expires.toString().toDouble();
    if (!(seconds > 0 && seconds <= 366.0 * 24 * 3600))
        return unreadable(QStringLiteral("the token's lifetime is not a sensible number."));
    tokens.expiresIn = std::chrono::seconds(qint64(seconds));
    return tokens;
}
