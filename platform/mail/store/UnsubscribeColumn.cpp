#include "platform/mail/store/UnsubscribeColumn.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace UnsubscribeColumn {

QString write(const Unsubscribe& unsubscribe) {
    if (!unsubscribe.isOn())
        return QString();
    QJsonObject object;
    object.insert(QStringLiteral("kind"), unsubscribe.kind == Unsubscribe::Kind::Reply
                                              ? QStringLiteral("reply")
                                              : QStringLiteral("web"));
    if (!unsubscribe.url.isEmpty())
        object.insert(QStringLiteral("url"), unsubscribe.url);
    if (!unsubscribe.token.isEmpty())
        object.insert(QStringLiteral("token"), unsubscribe.token);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

Unsubscribe read(const QString& text) {
    Unsubscribe unsubscribe;
    if (text.isEmpty())
        return unsubscribe;
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString kind = object.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("reply"))
        unsubscribe.kind = Unsubscribe::Kind::Reply;
    else if (kind == QLatin1String("web"))
        unsubscribe.kind = Unsubscribe::Kind::Web;
    else
        return unsubscribe;
    unsubscribe.url = object.value(QStringLiteral("url")).toString();
    unsubscribe.token = object.value(QStringLiteral("token")).toString();
    return unsubscribe;
}

} // namespace UnsubscribeColumn
