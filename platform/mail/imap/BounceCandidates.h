#pragma once

#include "platform/mail/imap/BounceReport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class ImapSession;

// Reads the candidate bounce reports of one folder through the session. The
// search runs on the server, and of a candidate only its header and the
// start of its report's parts are fetched (BODY.PEEK, so no mail is marked
// read), never a whole message. Each call that fails gives nothing, with
// what the server said in why.
class BounceCandidates {
public:
    // The most read of one header block or part.
    static constexpr int kPartLimit = 32 * 1024;

    // The folder as the server gave it when it was opened.
    struct Folder {
        qint64 uidValidity = 0;
        qint64 uidNext = 0;
    };

    // A message that may be a report, with its header block.
    struct Candidate {
        qint64 uid = 0;
        QByteArray header;
    };

    explicit BounceCandidates(ImapSession& session);

    // EXAMINE opens the folder read-only, so nothing in it can change; with
    // forChanges it is opened by SELECT, for reports to be moved out of it.
    std::optional<Folder> open(const QString& folder, bool forChanges, QString* why);
    // The UIDs above after of the messages that may be reports, in order: a
    // standard report, or a mailer daemon's text that lists failed recipients.
    std::optional<QList<qint64>> search(qint64 after, QString* why);
    // The header blocks of the messages with these UIDs.
    std::optional<QList<Candidate>> headers(const QList<qint64>& uids, QString* why);
    // What the candidate reports, read from the start of its parts; nothing
    // when it is no report, or its parts could not be read.
    std::optional<BounceReport> report(const Candidate& candidate);

private:
    ImapSession& m_session;
};
