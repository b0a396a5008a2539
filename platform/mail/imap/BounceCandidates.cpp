#include "platform/mail/imap/BounceCandidates.h"

#include "platform/mail/imap/ImapMailboxName.h"
#include "platform/mail/imap/ImapSession.h"
#include "platform/mail/imap/ImapValue.h"

#include <algorithm>

namespace {

QByteArray partial(const char* section) {
    return QByteArray("BODY.PEEK[") + section + "]<0." +
           QByteArray::number(BounceCandidates::kPartLimit) + '>';
}

// The number in a bracketed response code of the SELECT answer, such as
// "OK [UIDVALIDITY 3857529045] UIDs valid".
qint64 responseCode(const QList<QByteArray>& untagged, const QByteArray& code) {
    const QByteArray wanted = "OK [" + code + ' ';
    for (const QByteArray& line : untagged) {
        if (!line.toUpper().startsWith(wanted))
            continue;
        const qsizetype end = line.indexOf(']');
        return line.mid(wanted.size(), end - wanted.size()).trimmed().toLongLong();
    }
    return 0;
}

// The FETCH responses of a reply, by UID.
QList<std::pair<qint64, ImapValue>> fetched(const QList<QByteArray>& untagged) {
    QList<std::pair<qint64, ImapValue>> found;
    for (const QByteArray& line : untagged) {
        const auto values = ImapValue::parse(line);
        if (!values || values->size() != 3 || !values->at(1).isAtom("FETCH") ||
            values->at(2).kind != ImapValue::Kind::List)
            continue;
        const ImapValue* uid = values->at(2).valueOf("UID");
        if (!uid)
            continue;
        found.append({uid->text.toLongLong(), values->at(2)});
    }
    return found;
}

QByteArray textOf(const ImapValue& fetch, const char* key) {
    const ImapValue* value = fetch.valueOf(key);
    return value ? value->text : QByteArray();
}

QByteArray uidSet(const QList<qint64>& uids) {
    QByteArrayList parts;
    for (const qint64 uid : uids)
        parts << QByteArray::number(uid);
    return parts.join(',');
}

} // namespace

BounceCandidates::BounceCandidates(ImapSession& session) : m_session(session) {}

std::optional<BounceCandidates::Folder> BounceCandidates::open(const QString& folder,
                                                               bool forChanges, QString* why) {
    const ImapSession::Reply opened =
        m_session.command((forChanges ? "SELECT " : "EXAMINE ") +
                          ImapMailboxName::quoted(ImapMailboxName::encode(folder)));
    if (!opened.ok) {
        *why = opened.text;
        return std::nullopt;
    }
    return Folder{responseCode(opened.untagged, "UIDVALIDITY"),
                  responseCode(opened.untagged, "UIDNEXT")};
}

std::optional<QList<qint64>> BounceCandidates::search(qint64 after, QString* why) {
    const ImapSession::Reply search = m_session.command(
        "UID SEARCH UID " + QByteArray::number(after + 1) +
        ":* OR OR HEADER Content-Type \"delivery-status\" HEADER X-Failed-Recipients \"\" "
        "FROM \"mailer-daemon\"");
    if (!search.ok) {
        *why = search.text;
        return std::nullopt;
    }
    QList<qint64> candidates;
    for (const QByteArray& line : search.untagged) {
        if (!line.toUpper().startsWith("SEARCH"))
            continue;
        for (const QByteArray& word : line.mid(6).split(' '))
            // "n:*" names the last message even when its UID is below n.
            if (const qint64 uid = word.toLongLong(); uid > after)
                candidates << uid;
    }
    std::sort(candidates.begin(), candidates.end());
    return candidates;
}

std::optional<QList<BounceCandidates::Candidate>>
BounceCandidates::headers(const QList<qint64>& uids, QString* why) {
    const ImapSession::Reply headers =
        m_session.command("UID FETCH " + uidSet(uids) + " (UID " + partial("HEADER") + ')');
    if (!headers.ok) {
        *why = headers.text;
        return std::nullopt;
    }
    QList<Candidate> candidates;
    for (const auto& [uid, fetch] : fetched(headers.untagged))
        candidates.append({uid, textOf(fetch, "BODY[HEADER]")});
    return candidates;
}

std::optional<BounceReport> BounceCandidates::report(const Candidate& candidate) {
    const QByteArray uid = QByteArray::number(candidate.uid);
    std::optional<BounceReport> report;
    switch (BounceReport::shapeOf(candidate.header)) {
    case BounceReport::Shape::DeliveryStatus: {
        const ImapSession::Reply parts = m_session.command("UID FETCH " + uid + " (UID " +
                                                           partial("2") + ' ' + partial("3") + ')');
        for (const auto& [partsUid, fetch] : fetched(parts.untagged))
            if (partsUid == candidate.uid)
                report = BounceReport::fromDeliveryStatus(
                    candidate.header, textOf(fetch, "BODY[2]"), textOf(fetch, "BODY[3]"));
        break;
    }
    case BounceReport::Shape::PlainText: {
        const ImapSession::Reply text =
            m_session.command("UID FETCH " + uid + " (UID " + partial("TEXT") + ')');
        for (const auto& [textUid, fetch] : fetched(text.untagged))
            if (textUid == candidate.uid)
                report = BounceReport::fromPlainText(candidate.header, textOf(fetch, "BODY[TEXT]"));
        break;
    }
    case BounceReport::Shape::None:
        break;
    }
    return report;
}
