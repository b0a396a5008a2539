#include "platform/mail/imap/BounceCheck.h"

#include "platform/mail/imap/BounceCandidates.h"
#include "platform/mail/imap/BounceReport.h"
#include "platform/mail/imap/ImapMailboxName.h"
#include "platform/mail/imap/ImapSession.h"
#include "platform/mail/imap/UnsubscribeReply.h"
#include "platform/mail/store/BounceMarks.h"
#include "platform/mail/store/DoNotMailList.h"
#include "platform/mail/store/ImapFolderState.h"

#include <QDateTime>

#include <algorithm>

namespace {

constexpr int kBatch = 20;

} // namespace

BounceCheck::BounceCheck(ImapSession& session, ImapFolderState& folders, BounceMarks& marks,
                         const Unsubscribes& unsubscribes)
    : m_session(session), m_folders(folders), m_marks(marks), m_unsubscribes(unsubscribes) {}

BounceCheck::Result BounceCheck::run(ImapSession& session, ImapFolderState& folders,
                                     BounceMarks& marks) {
    return run(session, folders, marks, Unsubscribes());
}

BounceCheck::Result BounceCheck::run(ImapSession& session, ImapFolderState& folders,
                                     BounceMarks& marks, const Unsubscribes& unsubscribes) {
    BounceCheck check(session, folders, marks, unsubscribes);
    QStringList names{QStringLiteral("INBOX")};
    const QString extra = session.imap().bounceFolder;
    if (!extra.isEmpty() && extra.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) != 0)
        names << extra;
    for (const QString& folder : names) {
        if (!session.open()) {
            check.m_result.errors << session.error();
            break;
        }
        try {
            check.checkFolder(folder);
        } catch (const MailStoreError& e) {
            check.m_result.errors << QString::fromUtf8(e.what());
        }
    }
    return check.m_result;
}

void BounceCheck::record(const BounceReport& report, BounceMarks& marks, int& bounced) {
    const QDateTime reported =
        report.date.isValid() ? report.date : QDateTime::currentDateTimeUtc();
    for (const BounceReport::Failure& failure : report.failures)
        if (marks.markBounced(report.messageId, failure.recipient, reported, failure.reason))
            ++bounced;
}

void BounceCheck::checkFolder(const QString& folder) {
    m_folder = folder;
    m_moveTo = reportFolder(folder);
    BounceCandidates reader(m_session);
    QString why;
    // Only when reports are moved is the folder opened for changes; every
    // read is a BODY.PEEK all the same, so no mail turns read.
    const std::optional<BounceCandidates::Folder> opened =
        reader.open(folder, m_moveTo.has_value(), &why);
    if (!opened) {
        m_result.errors
            << QStringLiteral("The folder \"%1\" could not be opened: %2").arg(folder, why);
        return;
    }
    m_uidValidity = opened->uidValidity;
    m_account = m_session.accountKey();
    m_after = 0;
    if (const auto mark = m_folders.mark(m_account, folder);
        mark && mark->uidValidity == m_uidValidity)
        m_after = mark->lastUid;

    std::optional<QList<qint64>> candidates = reader.search(m_after, &why);
    if (!candidates) {
        m_result.errors
            << QStringLiteral("The folder \"%1\" could not be searched: %2").arg(folder, why);
        return;
    }
    if (m_unsubscribes.list && !searchReplies(*candidates))
        return;
    // Every message below the folder's next UID is looked at, report or not.
    m_lastSeen = std::max(m_after, opened->uidNext - 1);
    for (qsizetype start = 0; start < candidates->size(); start += kBatch)
        if (!examineBatch(reader, candidates->mid(start, kBatch)))
            return; // the mark stays: the rest is looked at next time
    m_folders.setMark(m_account, folder, {m_uidValidity, m_lastSeen});
}

bool BounceCheck::examineBatch(BounceCandidates& reader, const QList<qint64>& uids) {
    QString why;
    const std::optional<QList<BounceCandidates::Candidate>> batch = reader.headers(uids, &why);
    if (!batch) {
        m_result.errors
            << QStringLiteral("Reports in \"%1\" could not be read: %2").arg(m_folder, why);
        return false;
    }
    for (const BounceCandidates::Candidate& candidate : *batch) {
        if (takeUnsubscribe(candidate.header, candidate.uid)) {
            ++m_result.examined;
            markUpTo(candidate.uid);
            continue;
        }
        const std::optional<BounceReport> report = reader.report(candidate);
        if (!m_session.isOpen())
            return false;
        ++m_result.examined;
        if (report) {
            const int before = m_result.bounced;
            record(*report, m_marks, m_result.bounced);
            // Only a report about a mail of the program is moved.
            if (m_result.bounced > before && m_moveTo)
                moveReport(candidate.uid);
        }
        markUpTo(candidate.uid);
    }
    return true;
}

std::optional<QByteArray> BounceCheck::reportFolder(const QString& folder) {
    // None is set, or the server cannot move a message in one step: the
    // reports stay (a copy and a deletion are never made instead).
    const QString name = m_session.imap().reportFolder;
    if (name.isEmpty() || name == folder || !m_session.hasCapability("MOVE"))
        return std::nullopt;
    const QByteArray quoted = ImapMailboxName::quoted(ImapMailboxName::encode(name));
    // Fails harmlessly when the folder is there already.
    m_session.command("CREATE " + quoted);
    return quoted;
}

void BounceCheck::moveReport(qint64 uid) {
    const ImapSession::Reply moved =
        m_session.command("UID MOVE " + QByteArray::number(uid) + ' ' + *m_moveTo);
    if (!moved.ok)
        m_result.errors << QStringLiteral("A report could not be moved: %1").arg(moved.text);
}

bool BounceCheck::searchReplies(QList<qint64>& candidates) {
    const ImapSession::Reply search = m_session.command(
        "UID SEARCH UID " + QByteArray::number(m_after + 1) + ":* SUBJECT \"unsubscribe\"");
    if (!search.ok) {
        m_result.errors << QStringLiteral("The folder \"%1\" could not be searched: %2")
                               .arg(m_folder, search.text);
        return false;
    }
    for (const QByteArray& line : search.untagged) {
        if (!line.toUpper().startsWith("SEARCH"))
            continue;
        for (const QByteArray& word : line.mid(6).split(' '))
            if (const qint64 uid = word.toLongLong(); uid > m_after && !candidates.contains(uid))
                candidates << uid;
    }
    std::sort(candidates.begin(), candidates.end());
    return true;
}

bool BounceCheck::takeUnsubscribe(const QByteArray& header, qint64 uid) {
    if (!m_unsubscribes.list)
        return false;
    const std::optional<UnsubscribeReply> reply =
        UnsubscribeReply::fromHeader(header, m_unsubscribes.acceptPlain);
    if (!reply)
        return false;
    if (!reply->token.isEmpty() && m_key.isEmpty())
        m_key = m_unsubscribes.list->unsubscribeKey();
    // A token that does not verify for its From is passed over, as is
    // any other mail: nothing is listed and nothing is moved.
    if (!reply->isGenuine(m_key, m_unsubscribes.sender))
        return true;
    DoNotMailEntry entry;
    entry.sender = m_unsubscribes.sender;
    entry.address = reply->address;
    entry.reason = DoNotMailEntry::Reason::Unsubscribed;
    entry.detail = reply->token.isEmpty() ? QStringLiteral("a reply \"unsubscribe\"")
                                          : QStringLiteral("a reply with its token");
    if (m_unsubscribes.list->add({entry}).added > 0)
        ++m_result.unsubscribed;
    if (m_moveTo)
        moveReport(uid);
    return true;
}

void BounceCheck::markUpTo(qint64 uid) {
    m_lastSeen = std::max(m_lastSeen, uid);
    m_folders.setMark(m_account, m_folder, {m_uidValidity, std::max(m_after, uid)});
}
