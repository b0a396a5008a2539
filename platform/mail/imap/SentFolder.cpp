#include "platform/mail/imap/SentFolder.h"

#include "platform/mail/imap/ImapMailboxName.h"
#include "platform/mail/imap/ImapSession.h"
#include "platform/mail/imap/ImapValue.h"

#include <QStringList>

namespace SentFolder {

std::optional<QByteArray> find(ImapSession& session, QString* error) {
    const ImapSession::Reply list = session.command("LIST \"\" \"*\"");
    if (!list.ok) {
        *error = QStringLiteral("The folders of the IMAP account could not be listed: %1")
                     .arg(list.text);
        return std::nullopt;
    }
    const QStringList usualNames = {QStringLiteral("Sent"), QStringLiteral("Sent Items"),
                                    QStringLiteral("Sent Messages")};
    std::optional<QByteArray> byName;
    int byNameRank = int(usualNames.size());
    for (const QByteArray& line : list.untagged) {
        const auto values = ImapValue::parse(line);
        // LIST (attributes) delimiter name
        if (!values || values->size() != 4 || !values->at(0).isAtom("LIST") ||
            values->at(1).kind != ImapValue::Kind::List)
            continue;
        const QByteArray& wire = values->at(3).text;
        bool selectable = true;
        for (const ImapValue& attribute : values->at(1).items) {
            if (attribute.isAtom("\\Noselect") || attribute.isAtom("\\NonExistent"))
                selectable = false;
        }
        if (!selectable)
            continue;
        for (const ImapValue& attribute : values->at(1).items)
            if (attribute.isAtom("\\Sent"))
                return wire;
        // The last level of the name: "INBOX.Sent" and "INBOX/Sent" count as "Sent".
        QString name = ImapMailboxName::decode(wire);
        const QByteArray delimiter = values->at(2).text;
        if (values->at(2).kind == ImapValue::Kind::String && delimiter.size() == 1) {
            const QStringList levels = name.split(QLatin1Char(delimiter[0]));
            if (levels.size() == 2 &&
                levels[0].compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0)
                name = levels[1];
            else if (levels.size() > 1)
                continue;
        }
        for (int rank = 0; rank < byNameRank; ++rank) {
            if (name.compare(usualNames[rank], Qt::CaseInsensitive) == 0) {
                byName = wire;
                byNameRank = rank;
            }
        }
    }
    if (byName)
        return byName;
    const QByteArray created = ImapMailboxName::encode(QStringLiteral("Sent"));
    const ImapSession::Reply create = session.command("CREATE " + ImapMailboxName::quoted(created));
    if (!create.ok) {
        *error = QStringLiteral("The IMAP account has no Sent folder, and it could not be "
                                "created: %1")
                     .arg(create.text);
        return std::nullopt;
    }
    session.command("SUBSCRIBE " + ImapMailboxName::quoted(created));
    return created;
}

} // namespace SentFolder
