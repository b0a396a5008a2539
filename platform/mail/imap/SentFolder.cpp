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

namespace SentFolder {

namespace {

bool askable(const QByteArray& id) {
    if (id.isEmpty() || id.size() > 500)
        return false;
    for (const char c : id)
        if (c == '"' || c == '\\' || uchar(c) < 0x20 || uchar(c) >= 0x7f)
            return false;
    return true;
}

// The Message-ID of a header block, without <> and unfolded.
QByteArray messageIdIn(const QByteArray& header) {
    QByteArray unfolded = header;
    unfolded.replace("\r\n ", " ").replace("\r\n\t", " ");
    for (const QByteArray& line : unfolded.split('\n')) {
        if (!line.toLower().startsWith("message-id:"))
            continue;
        const QByteArray value = line.mid(11).trimmed();
        const qsizetype open = value.indexOf('<');
        const qsizetype close = value.indexOf('>', open + 1);
        if (open >= 0 && close > open)
            return value.mid(open + 1, close - open - 1);
        return value;
    }
    return {};
}

} // namespace

std::optional<QSet<QByteArray>> heldMessageIds(ImapSession& session, const QByteArray& folder,
                                               const QList<QByteArray>& ids, QString* error) {
    QSet<QByteArray> held;
    QList<QByteArray> asked;
    for (const QByteArray& id : ids)
        if (askable(id))
            asked.append(id);
    if (asked.isEmpty())
        return held;
    const ImapSession::Reply examined =
        session.command("EXAMINE " + ImapMailboxName::quoted(folder));
    if (!examined.ok) {
        *error = QStringLiteral("The Sent folder could not be opened: %1").arg(examined.text);
        return std::nullopt;
    }
    // OR takes two keys: "OR k1 OR k2 k3" for three.
    QByteArray criteria;
    for (qsizetype i = 0; i < asked.size(); ++i) {
        const QByteArray key = "HEADER Message-ID \"<" + asked[i] + ">\"";
        criteria += i + 1 < asked.size() ? "OR " + key + ' ' : key;
    }
    const ImapSession::Reply found = session.command("UID SEARCH " + criteria);
    if (!found.ok) {
        *error = QStringLiteral("The Sent folder could not be searched: %1").arg(found.text);
        return std::nullopt;
    }
    QByteArrayList uids;
    for (const QByteArray& line : found.untagged)
        if (line.toUpper().startsWith("SEARCH"))
            for (const QByteArray& word : line.mid(6).split(' '))
                if (!word.isEmpty())
                    uids << word;
    if (uids.isEmpty())
        return held;
    // The search may match more loosely (a substring): the IDs found are read back.
    const ImapSession::Reply headers = session.command(
        "UID FETCH " + uids.join(',') + " (UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])");
    if (!headers.ok) {
        *error = QStringLiteral("The Sent folder could not be read: %1").arg(headers.text);
        return std::nullopt;
    }
    const QSet<QByteArray> wanted(asked.begin(), asked.end());
    for (const QByteArray& line : headers.untagged) {
        const auto values = ImapValue::parse(line);
        if (!values || values->size() != 3 || !values->at(1).isAtom("FETCH"))
            continue;
        const QList<ImapValue>& pairs = values->at(2).items;
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
            if (!pairs[i].text.toUpper().startsWith("BODY["))
                continue;
            const QByteArray id = messageIdIn(pairs[i + 1].text);
            if (wanted.contains(id))
                held.insert(id);
        }
    }
    return held;
}

} // namespace SentFolder
