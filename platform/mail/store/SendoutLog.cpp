#include "platform/mail/store/SendoutLog.h"

#include "letter/Outlook.h"
#include "platform/mail/store/DoNotMailLog.h"
#include "platform/mail/store/SqliteConnection.h"
#include "platform/mail/store/SqliteStatement.h"
#include "platform/mail/store/StoredTime.h"

#include <sqlite3.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

using StoredTime::fromStored;
using StoredTime::toStored;

namespace {

using State = SendoutRowEntry::State;

QString toJson(const QStringList& list) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

// A damaged list reads as empty: the record is shown as far as it is readable.
QStringList fromJson(const QString& text) {
    QStringList list;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    for (const QJsonValue& value : document.array())
        list << value.toString();
    return list;
}

constexpr std::array<std::pair<SendoutEntry::Ending, const char*>, 5> kEndings = {{
    {SendoutEntry::Ending::Running, ""},
    {SendoutEntry::Ending::Completed, "completed"},
    {SendoutEntry::Ending::Stopped, "stopped"},
    {SendoutEntry::Ending::Failed, "failed"},
    {SendoutEntry::Ending::Interrupted, "interrupted"},
}};

// The kinds of source as stored. A workbook's sheet is kept in the
// statement column, which only a data source uses otherwise.
const QString kFileSource = QStringLiteral("file");
const QString kSheetSource = QStringLiteral("sheet");
const QString kDataSource = QStringLiteral("odbc");

QString sourceKind(const SendoutRecord::Work& work) {
    if (!work.textFile)
        return kDataSource;
    return work.sheet.isEmpty() ? kFileSource : kSheetSource;
}

QString endingName(SendoutEntry::Ending ending) {
    for (const auto& [value, name] : kEndings)
        if (value == ending)
            return QString::fromLatin1(name);
    return {};
}

SendoutEntry::Ending endingFromName(const QString& text) {
    for (const auto& [value, name] : kEndings)
        if (text == QLatin1String(name))
            return value;
    return SendoutEntry::Ending::Interrupted;
}

constexpr std::array<std::pair<SendoutRowEntry::State, const char*>, 10> kStates = {{
    {SendoutRowEntry::State::SkippedAddress, "skipped-address"},
    {SendoutRowEntry::State::SkippedSend, "skipped-send"},
    {SendoutRowEntry::State::SkippedAttachment, "skipped-attachment"},
    {SendoutRowEntry::State::Queued, "queued"},
    {SendoutRowEntry::State::Sent, "sent"},
    {SendoutRowEntry::State::Refused, "refused"},
    {SendoutRowEntry::State::Waiting, "waiting"},
    {SendoutRowEntry::State::Removed, "removed"},
    {SendoutRowEntry::State::Bounced, "bounced"},
    {SendoutRowEntry::State::SkippedDoNotMail, "skipped-do-not-mail"},
}};

// The states as an SQL list of their stored names, "('queued', 'waiting')".
QByteArray anyOf(std::initializer_list<State> states) {
    QByteArrayList names;
    for (const State state : states)
        names << "'" + SendoutRowEntry::stateName(state).toLatin1() + "'";
    return '(' + names.join(", ") + ')';
}

// A column of the sendouts statement: how many of a sendout's rows are in
// one of the states.
QByteArray countOf(std::initializer_list<State> states) {
    return " count(r.state IN " + anyOf(states) + " OR NULL),";
}

// The sendouts, or with one the sendout with the id bound, with the counts
// of their rows.
QByteArray sendoutsSql(bool one) {
    const QByteArray counts = countOf({State::Sent}) + countOf({State::Refused, State::Bounced}) +
                              countOf({State::Queued, State::Waiting}) +
                              countOf({State::SkippedAddress, State::SkippedSend,
                                       State::SkippedAttachment, State::SkippedDoNotMail}) +
                              countOf({State::Removed});
    return "SELECT s.id, s.started, s.ended, s.ending, s.continues, s.source_kind, s.source,"
           " s.statement, s.row_separator, s.column_separator, s.header_row, s.columns,"
           " s.email_column, s.draft_entry_id, s.draft_subject, s.draft_hash, s.rows_read,"
           " s.already_sent, s.sender, count(r.item <> '' OR NULL)," +
           counts +
           " count(r.number), s.start_at FROM sendouts s LEFT JOIN sendout_rows r ON r.sendout = "
           "s.id" +
           (one ? " WHERE s.id = ?" : "") + " GROUP BY s.id ORDER BY s.id";
}

// Runs work in a savepoint of the transaction under way; when the record
// cannot take it, the savepoint is rolled back and the transaction goes on.
template <class F> void besideTheMail(SqliteConnection& db, F&& work) {
    try {
        db.exec("SAVEPOINT sendout_record");
    } catch (const SqliteError&) {
        return;
    }
    try {
        work();
        db.exec("RELEASE sendout_record");
    } catch (const SqliteError&) {
        try {
            db.exec("ROLLBACK TO sendout_record; RELEASE sendout_record");
        } catch (const SqliteError&) {
            // The transaction itself failed; its owner finds out at its commit.
        }
    }
}

// A recipient that bounced for good joins the do-not-mail list of the
// sendout's sender, with the row it came from.
void listBounced(SqliteConnection& db, qint64 sendout, qint64 number, const QString& recipient,
                 const QString& reason, const QDateTime& when) {
    DoNotMailEntry entry;
    entry.address = DoNotMailEntry::comparable(recipient);
    if (entry.address.isEmpty())
        return;
    SqliteStatement sender(db, "SELECT sender FROM sendouts WHERE id = ?");
    sender.bind(1, sendout);
    if (!sender.step())
        return;
    entry.sender = sender.text(0);
    entry.reason = DoNotMailEntry::Reason::Bounced;
    entry.detail = reason;
    entry.added = when;
    entry.sendout = sendout;
    entry.row = number;
    DoNotMailLog::insert(db, entry);
}

} // namespace

QString SendoutRowEntry::stateName(State state) {
    for (const auto& [value, name] : kStates)
        if (value == state)
            return QString::fromLatin1(name);
    return {};
}

SendoutRowEntry::State SendoutRowEntry::stateFromName(const QString& text, bool* known) {
    for (const auto& [value, name] : kStates) {
        if (text == QLatin1String(name)) {
            if (known)
                *known = true;
            return value;
        }
    }
    if (known)
        *known = false;
    return State::Queued;
}

bool SendoutEntry::sameWorkAs(const SendoutEntry& other) const {
    return textFile == other.textFile && source == other.source && statement == other.statement &&
           sheet == other.sheet && rowSeparator == other.rowSeparator &&
           columnSeparator == other.columnSeparator && headerRow == other.headerRow &&
           draftEntryId == other.draftEntryId && draftHash == other.draftHash;
}

namespace SendoutLog {

qint64 insertSendout(SqliteConnection& db, const SendoutEntry& entry) {
    SqliteStatement row(db, "INSERT INTO sendouts(started, continues, source_kind, source,"
                            " statement, row_separator, column_separator, header_row, columns,"
                            " email_column, draft_entry_id, draft_subject, draft_hash, sender,"
                            " start_at)"
                            " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    row.bind(1, toStored(entry.started)).bind(2, entry.continues);
    row.bind(3, sourceKind(entry));
    row.bind(4, entry.source).bind(5, entry.sheet.isEmpty() ? entry.statement : entry.sheet);
    row.bind(6, entry.rowSeparator);
    row.bind(7, entry.columnSeparator).bind(8, int(entry.headerRow));
    row.bind(9, toJson(entry.columns)).bind(10, entry.emailColumn);
    row.bind(11, entry.draftEntryId).bind(12, entry.draftSubject).bind(13, entry.draftHash);
    row.bind(14, entry.sender);
    row.bind(15, toStored(entry.startAt));
    row.run();
    SqliteStatement id(db, "SELECT last_insert_rowid()");
    id.step();
    return id.integer(0);
}

void endSendout(SqliteConnection& db, qint64 id, SendoutEntry::Ending ending, const QDateTime& when,
                qint64 rowsRead, qint64 alreadySent) {
    SqliteStatement row(db, "UPDATE sendouts SET ended = ?, ending = ?, rows_read = ?,"
                            " already_sent = ? WHERE id = ?");
    row.bind(1, toStored(when)).bind(2, endingName(ending)).bind(3, rowsRead);
    row.bind(4, alreadySent).bind(5, id);
    row.run();
}

void cutOff(SqliteConnection& db, qint64 id, const QDateTime& when) {
    if (id == 0)
        return;
    SqliteStatement cut(db, "UPDATE sendouts SET ending = ?, ended = ?"
                            " WHERE id = ? AND ended IS NULL");
    cut.bind(1, endingName(SendoutEntry::Ending::Interrupted)).bind(2, toStored(when)).bind(3, id);
    cut.run();
}

void insertRow(SqliteConnection& db, const SendoutRowEntry& entry) {
    SqliteStatement row(db, "INSERT OR REPLACE INTO sendout_rows(sendout, number, address,"
                            " cells_hash, cells, state, item, message_id, reply, queued, updated,"
                            " note) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    row.bind(1, entry.sendout).bind(2, entry.number).bind(3, entry.address);
    row.bind(4, entry.cellsHash).bind(5, toJson(entry.cells));
    row.bind(6, SendoutRowEntry::stateName(entry.state)).bind(7, entry.item);
    row.bind(8, entry.messageId).bind(9, entry.reply).bind(10, toStored(entry.queued));
    row.bind(11, toStored(entry.updated)).bind(12, entry.note);
    row.run();
}

void fileOutcome(SqliteConnection& db, const QString& item, SendoutRowEntry::State state,
                 const QString& reply, const QDateTime& when) {
    besideTheMail(db, [&] {
        SqliteStatement row(db, "UPDATE sendout_rows SET state = ?, reply = ?, updated = ?"
                                " WHERE item = ?");
        row.bind(1, SendoutRowEntry::stateName(state)).bind(2, reply).bind(3, toStored(when));
        row.bind(4, item);
        row.run();
    });
}

void noteRemoved(SqliteConnection& db, const QString& item, const QDateTime& when) {
    besideTheMail(db, [&] {
        SqliteStatement row(
            db, item.isEmpty()
                    ? "UPDATE sendout_rows SET state = ?1, updated = ?2"
                      " WHERE state IN (?3, ?4)"
                      " AND item IN (SELECT entry_id FROM items WHERE folder = ?5)"
                    : "UPDATE sendout_rows SET state = ?1, updated = ?2"
                      " WHERE state IN (?3, ?4) AND item = ?6"
                      " AND EXISTS (SELECT 1 FROM items WHERE entry_id = ?6 AND folder = ?5)");
        row.bind(1, SendoutRowEntry::stateName(State::Removed)).bind(2, toStored(when));
        row.bind(3, SendoutRowEntry::stateName(State::Queued));
        row.bind(4, SendoutRowEntry::stateName(State::Waiting));
        row.bind(5, int(outlook::olFolderOutbox));
        if (!item.isEmpty())
            row.bind(6, item);
        row.run();
    });
}

QStringList waitingItems(SqliteConnection& db, qint64 sendout) {
    SqliteStatement rows(db, "SELECT i.entry_id FROM sendout_rows r JOIN items i"
                             " ON i.entry_id = r.item WHERE r.sendout = ? AND r.item <> ''"
                             " AND i.folder = ? ORDER BY i.ord");
    rows.bind(1, sendout).bind(2, int(outlook::olFolderOutbox));
    QStringList items;
    while (rows.step())
        items << rows.text(0);
    return items;
}

int releaseWaiting(SqliteConnection& db, qint64 sendout) {
    SqliteStatement row(db,
                        "UPDATE items SET next_attempt = 0 WHERE folder = ? AND next_attempt > 0"
                        " AND entry_id IN (SELECT item FROM sendout_rows"
                        " WHERE sendout = ? AND item <> '')");
    row.bind(1, int(outlook::olFolderOutbox)).bind(2, sendout);
    row.run();
    return sqlite3_changes(db.handle());
}

bool markBounced(SqliteConnection& db, const QString& messageId, const QString& recipient,
                 const QDateTime& reported, const QString& reason, const QDateTime& when) {
    std::optional<SqliteStatement> find;
    if (!messageId.isEmpty()) {
        find.emplace(db, "SELECT sendout, number, state, address FROM sendout_rows"
                         " WHERE message_id = ? AND item <> '' LIMIT 1");
        find->bind(1, messageId);
    } else {
        if (recipient.isEmpty())
            return false;
        // The latest mail to the recipient queued before the report (a few
        // minutes of slack for clocks that disagree). Ordered by the time it
        // was queued: the update time moves when a row bounces.
        find.emplace(db, "SELECT sendout, number, state, address FROM sendout_rows"
                         " WHERE lower(address) = lower(?) AND state IN (?, ?)"
                         " AND queued <= ? ORDER BY queued DESC, sendout DESC LIMIT 1");
        find->bind(1, recipient.trimmed()).bind(2, SendoutRowEntry::stateName(State::Sent));
        find->bind(3, SendoutRowEntry::stateName(State::Bounced));
        find->bind(4, toStored(reported.addSecs(600)));
    }
    if (!find->step())
        return false;
    const qint64 sendout = find->integer(0);
    const qint64 number = find->integer(1);
    bool known = false;
    const State state = SendoutRowEntry::stateFromName(find->text(2), &known);
    const QString rowAddress = find->text(3);
    find.reset();
    if (known && (state == State::Sent || state == State::Bounced))
        listBounced(db, sendout, number, recipient.isEmpty() ? rowAddress : recipient, reason,
                    when);
    if (!known || state != State::Sent)
        return known && state == State::Bounced;
    SqliteStatement row(db, "UPDATE sendout_rows SET state = ?, reply = ?, updated = ?"
                            " WHERE sendout = ? AND number = ?");
    row.bind(1, SendoutRowEntry::stateName(State::Bounced)).bind(2, reason);
    row.bind(3, toStored(when)).bind(4, sendout).bind(5, number);
    row.run();
    return true;
}

QList<SendoutEntry> sendouts(SqliteConnection& db, const QSet<qint64>& runningHere,
                             std::optional<qint64> only) {
    const QByteArray sql = sendoutsSql(only.has_value());
    SqliteStatement rows(db, sql.constData());
    if (only)
        rows.bind(1, *only);
    QList<SendoutEntry> list;
    while (rows.step()) {
        SendoutEntry e;
        e.id = rows.integer(0);
        e.started = fromStored(rows.integer(1));
        e.ended = rows.isNull(2) ? QDateTime() : fromStored(rows.integer(2));
        if (rows.isNull(2))
            e.ending = runningHere.contains(e.id) ? SendoutEntry::Ending::Running
                                                  : SendoutEntry::Ending::Interrupted;
        else
            e.ending = endingFromName(rows.text(3));
        e.continues = rows.integer(4);
        const QString kind = rows.text(5);
        e.textFile = kind != kDataSource;
        e.source = rows.text(6);
        (kind == kSheetSource ? e.sheet : e.statement) = rows.text(7);
        e.rowSeparator = rows.text(8);
        e.columnSeparator = rows.text(9);
        e.headerRow = rows.integer(10) != 0;
        e.columns = fromJson(rows.text(11));
        e.emailColumn = int(rows.integer(12));
        e.draftEntryId = rows.text(13);
        e.draftSubject = rows.text(14);
        e.draftHash = rows.text(15);
        e.alreadySent = rows.integer(17);
        e.sender = rows.text(18);
        e.queued = rows.integer(19);
        e.sent = rows.integer(20);
        e.refused = rows.integer(21);
        e.waiting = rows.integer(22);
        e.skipped = rows.integer(23);
        e.removed = rows.integer(24);
        // A sendout cut off never wrote its count: its rows tell it.
        e.rowsRead = std::max(rows.integer(16), rows.integer(25));
        e.startAt = fromStored(rows.integer(26));
        list << e;
    }
    return list;
}

QList<SendoutRowEntry> rows(SqliteConnection& db, qint64 sendout) {
    SqliteStatement rows(db, "SELECT number, address, cells_hash, cells, state, item,"
                             " message_id, reply, queued, updated, note FROM sendout_rows"
                             " WHERE sendout = ? ORDER BY number");
    rows.bind(1, sendout);
    QList<SendoutRowEntry> list;
    while (rows.step()) {
        SendoutRowEntry r;
        r.sendout = sendout;
        r.number = rows.integer(0);
        r.address = rows.text(1);
        r.cellsHash = rows.text(2);
        r.cells = fromJson(rows.text(3));
        r.state = SendoutRowEntry::stateFromName(rows.text(4));
        r.item = rows.text(5);
        r.messageId = rows.text(6);
        r.reply = rows.text(7);
        r.queued = fromStored(rows.integer(8));
        r.updated = fromStored(rows.integer(9));
        r.note = rows.text(10);
        list << r;
    }
    return list;
}

QSet<QString> queuedHashes(SqliteConnection& db, qint64 sendout) {
    SqliteStatement rows(db, "WITH RECURSIVE chain(id) AS (SELECT ?"
                             "   UNION SELECT s.continues FROM sendouts s JOIN chain c"
                             "   ON s.id = c.id WHERE s.continues <> 0)"
                             " SELECT cells_hash FROM sendout_rows"
                             " WHERE sendout IN (SELECT id FROM chain) AND item <> ''");
    rows.bind(1, sendout);
    QSet<QString> hashes;
    while (rows.step())
        hashes.insert(rows.text(0));
    return hashes;
}

} // namespace SendoutLog
