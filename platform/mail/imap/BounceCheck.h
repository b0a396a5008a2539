#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class BounceCandidates;
class BounceMarks;
class DoNotMailList;
class ImapFolderState;
class ImapSession;
struct BounceReport;

// Looks through the Inbox and the account's bounce folder for delivery
// status notifications of mail the program sent, and turns the rows of those
// mails "bounced" with the reason. The reports are read by BounceCandidates.
// With a do-not-mail list it also takes the replies that ask to unsubscribe
// (UnsubscribeReply) and lists their senders.
// What was looked at is remembered by UID and UIDVALIDITY, so a message is
// read once. Mail is never changed or deleted; a report about a mail of the
// program, and a reply that was taken, is moved to the account's report
// folder when one is set and the server can move (MOVE).
class BounceCheck {
public:
    struct Result {
        int examined = 0;     // candidates read
        int bounced = 0;      // rows that turned bounced
        int unsubscribed = 0; // addresses a reply added to the list
        QStringList errors;
    };

    // Where the replies that unsubscribe go: the list (none: such replies
    // are not looked for), the sender whose list it is (comparable), and
    // whether a reply without a token is taken.
    struct Unsubscribes {
        DoNotMailList* list = nullptr;
        QString sender;
        bool acceptPlain = false;
    };

    static Result run(ImapSession& session, ImapFolderState& folders, BounceMarks& marks);
    static Result run(ImapSession& session, ImapFolderState& folders, BounceMarks& marks,
                      const Unsubscribes& unsubscribes);

    // The rows a report bounces: for each failed recipient, the row of the
    // mail with the report's Message-ID, else the latest sent to the
    // recipient as of the report's date (now when it gives none). Adds each
    // row that turned bounced to bounced as it goes, so a mailbox that fails
    // halfway leaves those before counted; a report that bounces none is no
    // report about a mail of the program.
    static void record(const BounceReport& report, BounceMarks& marks, int& bounced);

private:
    BounceCheck(ImapSession& session, ImapFolderState& folders, BounceMarks& marks,
                const Unsubscribes& unsubscribes);

    void checkFolder(const QString& folder);
    // False when the rest of the folder is left for next time.
    bool examineBatch(BounceCandidates& reader, const QList<qint64>& uids);
    // The folder the reports are moved to, created when missing; nothing
    // when they stay.
    std::optional<QByteArray> reportFolder(const QString& folder);
    void moveReport(qint64 uid);
    // Takes the candidate when it is a reply that asks to unsubscribe; true
    // when it was one (taken or not), so it is read as no report.
    bool takeUnsubscribe(const QByteArray& header, qint64 uid);
    // The UIDs above m_after of the replies that may unsubscribe, merged
    // into candidates in order; false when the search failed.
    bool searchReplies(QList<qint64>& candidates);
    // The candidate was looked at.
    void markUpTo(qint64 uid);

    ImapSession& m_session;
    ImapFolderState& m_folders;
    BounceMarks& m_marks;
    Unsubscribes m_unsubscribes;
    QByteArray m_key; // of the unsubscribe tokens, read when first needed
    Result m_result;

    // The folder being looked through.
    QString m_folder;
    QString m_account;
    qint64 m_uidValidity = 0;
    qint64 m_after = 0;    // looked through up to this UID before
    qint64 m_lastSeen = 0; // looked through up to this UID now
    std::optional<QByteArray> m_moveTo;
};
