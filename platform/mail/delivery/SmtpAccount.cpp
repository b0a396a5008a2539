#include "platform/mail/delivery/SmtpAccount.h"

#include "address/RecipientRule.h"

namespace {

std::optional<qint64> numberValue(const QMap<QString, QVariant>& values, const char* name) {
    const auto it = values.constFind(QLatin1String(name));
    if (it == values.constEnd() || !it->isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 number = it->toString().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

QString textValue(const QMap<QString, QVariant>& values, const char* name) {
    return values.value(QLatin1String(name)).toString();
}

} // namespace

std::optional<SmtpAccount::Security> SmtpAccount::parseSecurity(const QString& text) {
    const QString name = text.trimmed().toLower();
    if (name == QLatin1String("starttls"))
        return Security::StartTls;
    if (name == QLatin1String("tls"))
        return Security::Tls;
    if (name == QLatin1String("none"))
        return Security::None;
    return std::nullopt;
}

QString SmtpAccount::securityName(Security security) {
    switch (security) {
    case Security::Tls:
        return QStringLiteral("tls");
    case Security::None:
        return QStringLiteral("none");
    case Security::StartTls:
        break;
    }
    return QStringLiteral("starttls");
}

std::optional<SmtpAccount::SignIn> SmtpAccount::parseSignIn(const QString& text) {
    const QString name = text.trimmed().toLower();
    if (name == QLatin1String("password"))
        return SignIn::Password;
    if (name == QLatin1String("oauth2"))
        return SignIn::OAuth2;
    return std::nullopt;
}

QString SmtpAccount::signInName(SignIn signIn) {
    return signIn == SignIn::OAuth2 ? QStringLiteral("oauth2") : QStringLiteral("password");
}

SmtpAccount SmtpAccount::fromValues(const QMap<QString, QVariant>& values) {
    SmtpAccount account;
    account.host = textValue(values, kServerValue).trimmed();
    if (const auto port = numberValue(values, kPortValue); port && *port > 0 && *port <= 65535)
        account.port = int(*port);
    // An unknown word keeps the encrypted default rather than falling back to clear text.
    if (const auto security = parseSecurity(textValue(values, kSecurityValue)))
        account.security = *security;
    account.user = textValue(values, kUserValue).trimmed();
    account.senderAddress = textValue(values, kSenderAddressValue).trimmed();
    account.senderName = textValue(values, kSenderNameValue).trimmed();
    if (const auto rate = numberValue(values, kMessagesPerMinuteValue); rate && *rate >= 0)
        account.messagesPerMinute = int(qMin<qint64>(*rate, 1'000'000));
    if (const auto verify = numberValue(values, kVerifyCertificatesValue))
        account.verifyCertificates = *verify != 0;
    if (const auto save = numberValue(values, kSaveSentItemsValue))
        account.saveSentItems = *save != 0;
    if (const auto connections = numberValue(values, kConnectionsValue);
        connections && *connections > 0)
        account.connections = int(qMin<qint64>(*connections, kMaxConnections));
    if (const auto signIn = parseSignIn(textValue(values, kSignInMethodValue)))
        account.signIn = *signIn;
    account.oauth = OAuthAccount::fromValues(values);
    account.imap = ImapAccount::fromValues(values);

    if (const auto perDay = numberValue(values, kMessagesPerDayValue); perDay && *perDay >= 0)
        account.messagesPerDay = int(qMin<qint64>(*perDay, 100'000'000));
    return account;
}

QMap<QString, QVariant> SmtpAccount::toValues() const {
    QMap<QString, QVariant> values{
        {QLatin1String(kServerValue), host},
        {QLatin1String(kPortValue), quint32(port)},
        {QLatin1String(kSecurityValue), securityName(security)},
        {QLatin1String(kUserValue), user},
        {QLatin1String(kSenderAddressValue), senderAddress},
        {QLatin1String(kSenderNameValue), senderName},
        {QLatin1String(kMessagesPerMinuteValue), quint32(messagesPerMinute)},
        {QLatin1String(kVerifyCertificatesValue), quint32(verifyCertificates ? 1 : 0)},
        {QLatin1String(kSaveSentItemsValue), quint32(saveSentItems ? 1 : 0)},
        {QLatin1String(kConnectionsValue), quint32(connections)},
        {QLatin1String(kSignInMethodValue), signInName(signIn)},
    };
    oauth.addValues(values);
    imap.addValues(values);

    values.insert(QLatin1String(kMessagesPerDayValue), quint32(messagesPerDay));
    return values;
}

QString SmtpAccount::deliveryKey() const {
    return user + QLatin1Char('@') + host.toLower();
}

Mailbox SmtpAccount::sender() const {
    return RecipientRule::mailbox(senderName, senderAddress);
}
