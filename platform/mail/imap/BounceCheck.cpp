#include "platform/mail/imap/BounceCheck.h"

#include "platform/mail/imap/BounceReport.h"
#include "platform/mail/imap/ImapMailboxName.h"
#include "platform/mail/imap/ImapSession.h"
#include "platform/mail/imap/ImapValue.h"
#include "platform/mail/store/MailStore.h"

#include <QDateTime>

#include <algorithm>
#include <optional>

namespace {

constexpr int kBatch = 20;

QByteArray partial(const char* section) {
    return QByteArray("BODY.PEEK[") + section + "]<0." +
           QByteArray::number(BounceCheck::kPartLimit) + '>';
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

// The folder the reports are moved to, created when missing; nothing when
// they stay: none is set, or the server cannot move a message in one step
// (a copy and a deletion are never made instead).
std::optional<QByteArray> reportFolder(ImapSession& session, const QString& folder) {
    const QString name = session.imap().reportFolder;
    if (name.isEmpty() || name == folder || !session.hasCapability("MOVE"))
        return std::nullopt;
    const QByteArray quoted = ImapMailboxName::quoted(ImapMailboxName::encode(name));
    // Fails harmlessly when the folder is there already.
    session.command("CREATE " + quoted);
    return quoted;
}

void checkFolder(ImapSession& session, MailStore& store, const QString& folder,
                 BounceCheck::Result& result) {
    const QByteArray wire = ImapMailboxName::encode(folder);
    const std::optional<QByteArray> moveTo = reportFolder(session, folder);
    // EXAMINE opens it read-only: nothing in it can change by this check.
    // Only when reports are moved is it opened for changes; every read is
    // a BODY.PEEK all the same, so no mail turns read.
    const ImapSession::Reply examine =
        session.command((moveTo ? "SELECT " : "EXAMINE ") + ImapMailboxName::quoted(wire));
    if (!examine.ok) {
        result.errors << QStringLiteral("The folder \"%1\" could not be opened: %2")
                             .arg(folder, examine.text);
        return;
    }
    const qint64 validity = responseCode(examine.untagged, "UIDVALIDITY");
    const qint64 next = responseCode(examine.untagged, "UIDNEXT");
    const QString account = session.accountKey();
    qint64 after = 0;
    if (const auto mark = store.imapFolderMark(account, folder);
        mark && mark->uidValidity == validity)
        after = mark->lastUid;

    // The server finds the candidates: a standard report, or a mailer
    // daemon's text that lists failed recipients.
    const ImapSession::Reply search = session.command(
        "UID SEARCH UID " + QByteArray::number(after + 1) +
        ":* OR OR HEADER Content-Type \"delivery-status\" HEADER X-Failed-Recipients \"\" "
        "FROM \"mailer-daemon\"");
    if (!search.ok) {
        result.errors << QStringLiteral("The folder \"%1\" could not be searched: %2")
                             .arg(folder, search.text);
        return;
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
    qint64 lastSeen = std::max(after, next - 1);

    for (qsizetype start = 0; start < candidates.size(); start += kBatch) {
        const QList<qint64> batch = candidates.mid(start, kBatch);
        const ImapSession::Reply headers =
            session.command("UID FETCH " + uidSet(batch) + " (UID " + partial("HEADER") + ')');
        if (!headers.ok) {
            result.errors << QStringLiteral("Reports in \"%1\" could not be read: %2")
                                 .arg(folder, headers.text);
            return;
        }
        for (const auto& [uid, fetch] : fetched(headers.untagged)) {
            const QByteArray header = textOf(fetch, "BODY[HEADER]");
            const BounceReport::Shape shape = BounceReport::shapeOf(header);
            std::optional<BounceReport> report;
            if (shape == BounceReport::Shape::DeliveryStatus) {
                const ImapSession::Reply parts =
                    session.command("UID FETCH " + QByteArray::number(uid) + " (UID " +
                                    partial("2") + ' ' + partial("3") + ')');
                for (const auto& [partsUid, partsFetch] : fetched(parts.untagged))
                    if (partsUid == uid)
                        report = BounceReport::fromDeliveryStatus(
                            header, textOf(partsFetch, "BODY[2]"), textOf(partsFetch, "BODY[3]"));
            } else if (shape == BounceReport::Shape::PlainText) {
                const ImapSession::Reply text = session.command(
                    "UID FETCH " + QByteArray::number(uid) + " (UID " + partial("TEXT") + ')');
                for (const auto& [textUid, textFetch] : fetched(text.untagged))
                    if (textUid == uid)
                        report =
                            BounceReport::fromPlainText(header, textOf(textFetch, "BODY[TEXT]"));
            }
            if (!session.isOpen())
                return; // the mark stays: the rest is looked at next time
            ++result.examined;
            if (report) {
                const QDateTime reported =
                    report->date.isValid() ? report->date : QDateTime::currentDateTimeUtc();
                bool ours = false;
                for (const BounceReport::Failure& failure : report->failures) {
                    if (store.markBounced(report->messageId, failure.recipient, reported,
                                          failure.reason)) {
                        ++result.bounced;
                        ours = true;
                    }
                }
                // Only a report about a mail of the program is moved.
                if (ours && moveTo) {
                    const ImapSession::Reply moved =
                        session.command("UID MOVE " + QByteArray::number(uid) + ' ' + *moveTo);
                    if (!moved.ok)
                        result.errors
                            << QStringLiteral("A report could not be moved: %1").arg(moved.text);
                }
            }
            lastSeen = std::max(lastSeen, uid);
            store.setImapFolderMark(account, folder, {validity, std::max(after, uid)});
        }
    }
    store.setImapFolderMark(account, folder, {validity, lastSeen});
}

} // namespace

BounceCheck::Result BounceCheck::run(ImapSession& session, MailStore& store) {
    Result result;
    QStringList folders{QStringLiteral("INBOX")};
    const QString extra = session.imap().bounceFolder;
    if (!extra.isEmpty() && extra.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) != 0)
        folders << extra;
    for (const QString& folder : folders) {
        if (!session.open()) {
            result.errors << session.error();
            return result;
        }
        try {
            checkFolder(session, store, folder, result);
        } catch (const MailStoreError& e) {
            result.errors << QString::fromUtf8(e.what());
        }
    }
    return result;
}
