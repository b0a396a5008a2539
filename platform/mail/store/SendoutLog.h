#pragma once

#include "platform/mail/store/SendoutEntry.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class SqliteConnection;

// The statements of the sendout record, run inside the transactions of the
// mailbox's parts (the record, the Outbox queue, the items) so that a row's
// entry and its mail change together.
namespace SendoutLog {

qint64 insertSendout(SqliteConnection& db, const SendoutEntry& entry);
void endSendout(SqliteConnection& db, qint64 id, SendoutEntry::Ending ending, const QDateTime& when,
                qint64 rowsRead, qint64 alreadySent);
// The sendout that another continues was cut off if it never ended; id 0
// names none.
void cutOff(SqliteConnection& db, qint64 id, const QDateTime& when);
void insertRow(SqliteConnection& db, const SendoutRowEntry& row);

// What became of the mail: the state of the row it came from. A record that
// cannot take it (damaged, missing) is passed over, so the mail is filed all
// the same.
void fileOutcome(SqliteConnection& db, const QString& item, SendoutRowEntry::State state,
                 const QString& reply, const QDateTime& when);
// The mail, or with an empty item every mail of the Outbox, leaves the Outbox
// unsent; passed over like fileOutcome when the record cannot take it.
void noteRemoved(SqliteConnection& db, const QString& item, const QDateTime& when);

// The entry ids of the sendout's mails that are still in the Outbox.
QStringList waitingItems(SqliteConnection& db, qint64 sendout);
// Makes the sendout's mails in the Outbox due at once; gives how many.
int releaseWaiting(SqliteConnection& db, qint64 sendout);

// A bounce for a mail that went out: the row sent with the Message-ID, or
// without one the row to the recipient queued last before the report, turns
// "bounced" with the reason. Gives whether a row matched; a row that is
// already bounced matches and keeps its first reason.
bool markBounced(SqliteConnection& db, const QString& messageId, const QString& recipient,
                 const QDateTime& reported, const QString& reason, const QDateTime& when);

// Sendouts without an end that are not in runningHere read as interrupted.
QList<SendoutEntry> sendouts(SqliteConnection& db, const QSet<qint64>& runningHere,
                             std::optional<qint64> only = std::nullopt);
QList<SendoutRowEntry> rows(SqliteConnection& db, qint64 sendout);
// The cell hashes of the rows that became mails in the sendout and in the
// sendouts it continues.
QSet<QString> queuedHashes(SqliteConnection& db, qint64 sendout);

} // namespace SendoutLog
