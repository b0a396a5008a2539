#include "platform/mail/imap/BounceCheck.h"

#include "platform/mail/imap/BounceCandidates.h"
#include "platform/mail/imap/BounceReport.h"
#include "platform/mail/imap/ImapMailboxName.h"
#include "platform/mail/imap/ImapSession.h"
#include "platform/mail/store/BounceMarks.h"
#include "platform/mail/store/ImapFolderState.h"

#include <QDateTime>

#include <algorithm>

namespace {

constexpr int kBatch = 20;

} // namespace

BounceCheck::BounceCheck(ImapSession& session, ImapFolderState& folders, BounceMarks& marks)
    : m_session(session), m_folders(folders), m_marks(marks) {}

BounceCheck::Result BounceCheck::run(ImapSession& session, ImapFolderState& folders,
                                     BounceMarks& marks) {
    BounceCheck check(session, folders, marks);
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

    const std::optional<QList<qint64>> candidates = reader.search(m_after, &why);
    if (!candidates) {
        m_result.errors
            << QStringLiteral("The folder \"%1\" could not be searched: %2").arg(folder, why);
        return;
    }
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

void BounceCheck::markUpTo(qint64 uid) {
    m_lastSeen = std::max(m_lastSeen, uid);
    m_folders.setMark(m_account, m_folder, {m_uidValidity, std::max(m_after, uid)});
}
