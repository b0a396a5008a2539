#include "platform/mail/store/RecipientColumn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace RecipientColumn {

QString write(const MailboxList& mailboxes) {
    if (mailboxes.isEmpty())
        return QStringLiteral("[]");
    QJsonArray list;
    for (const Mailbox& mailbox : mailboxes) {
        QJsonObject entry{{QStringLiteral("name"), mailbox.name()},
                          {QStringLiteral("address"), mailbox.address()}};
        if (mailbox.isUsable())
            entry.insert(QStringLiteral("envelope"), mailbox.envelopeAddress());
        list.append(entry);
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

MailboxList read(const QString& stored) {
    MailboxList mailboxes;
    if (stored.size() <= 2)
        return mailboxes;
    const QJsonArray list = QJsonDocument::fromJson(stored.toUtf8()).array();
    mailboxes.reserve(list.size());
    for (const QJsonValue& value : list) {
        const QJsonObject entry = value.toObject();
        mailboxes << Mailbox::restore(entry.value(QLatin1String("name")).toString(),
                                      entry.value(QLatin1String("address")).toString(),
                                      entry.value(QLatin1String("envelope")).toString());
    }
    return mailboxes;
}

} // namespace RecipientColumn
