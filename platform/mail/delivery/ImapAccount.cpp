#include "platform/mail/delivery/ImapAccount.h"

std::optional<ImapAccount::Security> ImapAccount::parseSecurity(const QString& text) {
    const QString name = text.trimmed().toLower();
    if (name == QLatin1String("tls"))
        return Security::Tls;
    if (name == QLatin1String("starttls"))
        return Security::StartTls;
    if (name == QLatin1String("none"))
        return Security::None;
    return std::nullopt;
}

QString ImapAccount::securityName(Security security) {
    switch (security) {
    case Security::StartTls:
        return QStringLiteral("starttls");
    case Security::None:
        return QStringLiteral("none");
    case Security::Tls:
        break;
    }
    return QStringLiteral("tls");
}

ImapAccount ImapAccount::fromValues(const QMap<QString, QVariant>& values) {
    ImapAccount account;
    account.host = values.value(QLatin1String(kServerValue)).toString().trimmed();
    bool ok = false;
    const qint64 port =
        values.value(QLatin1String(kPortValue)).toString().trimmed().toLongLong(&ok);
    if (ok && port > 0 && port <= 65535)
        account.port = int(port);
    // An unknown word keeps the encrypted default rather than falling back to clear text.
    if (const auto security = parseSecurity(values.value(QLatin1String(kSecurityValue)).toString()))
        account.security = *security;
    account.user = values.value(QLatin1String(kUserValue)).toString().trimmed();
    account.bounceFolder = values.value(QLatin1String(kBounceFolderValue)).toString().trimmed();
    account.reportFolder = values.value(QLatin1String(kReportFolderValue)).toString().trimmed();
    account.plainUnsubscribeReplies =
        values.value(QLatin1String(kPlainUnsubscribeValue)).toString().trimmed().toLongLong() != 0;
    return account;
}

void ImapAccount::addValues(QMap<QString, QVariant>& values) const {
    values.insert(QLatin1String(kServerValue), host);
    values.insert(QLatin1String(kPortValue), quint32(port));
    values.insert(QLatin1String(kSecurityValue), securityName(security));
    values.insert(QLatin1String(kUserValue), user);
    values.insert(QLatin1String(kBounceFolderValue), bounceFolder);
    values.insert(QLatin1String(kReportFolderValue), reportFolder);
    values.insert(QLatin1String(kPlainUnsubscribeValue), quint32(plainUnsubscribeReplies ? 1 : 0));
}
