#include "platform/mail/store/DoNotMailLog.h"

#include "address/RecipientRule.h"
#include "letter/UnsubscribeToken.h"
#include "platform/mail/store/SqliteConnection.h"
#include "platform/mail/store/SqliteStatement.h"
#include "platform/mail/store/StoredTime.h"

#include <sqlite3.h>

#include <array>
#include <utility>

namespace {

using Reason = DoNotMailEntry::Reason;

struct ReasonWords {
    Reason reason;
    const char* name;
    const char* text;
};
constexpr std::array<ReasonWords, 5> kReasons = {{
    {Reason::Bounced, "bounced", "bounced permanently"},
    {Reason::Refused, "refused", "refused by the server"},
    {Reason::Unsubscribed, "unsubscribed", "asked to unsubscribe"},
    {Reason::Added, "added", "added by hand"},
    {Reason::Imported, "imported", "imported"},
}};

constexpr const char* kKeyName = "unsubscribe";

} // namespace

QString DoNotMailEntry::reasonName(Reason reason) {
    for (const ReasonWords& words : kReasons)
        if (words.reason == reason)
            return QString::fromLatin1(words.name);
    return {};
}

std::optional<DoNotMailEntry::Reason> DoNotMailEntry::reasonFromName(const QString& name) {
    for (const ReasonWords& words : kReasons)
        if (name == QLatin1String(words.name))
            return words.reason;
    return std::nullopt;
}

QString DoNotMailEntry::reasonText(Reason reason) {
    for (const ReasonWords& words : kReasons)
        if (words.reason == reason)
            return QString::fromLatin1(words.text);
    return {};
}

QString DoNotMailEntry::comparable(const QString& text) {
    // Longer than any usable address: not read at all.
    if (text.size() > 1000)
        return QString();
    const MailboxList mailboxes = RecipientRule::read(text);
    if (mailboxes.size() != 1)
        return QString();
    return mailboxes.first().comparableAddress();
}

namespace DoNotMailLog {

bool insert(SqliteConnection& db, const DoNotMailEntry& entry) {
    SqliteStatement row(db, "INSERT OR IGNORE INTO do_not_mail(sender, address, reason, detail,"
                            " added, sendout, row) VALUES(?, ?, ?, ?, ?, ?, ?)");
    row.bind(1, entry.sender).bind(2, entry.address);
    row.bind(3, DoNotMailEntry::reasonName(entry.reason)).bind(4, entry.detail.left(1000));
    row.bind(5, StoredTime::toStored(entry.added.isValid() ? entry.added
                                                           : QDateTime::currentDateTimeUtc()));
    row.bind(6, entry.sendout).bind(7, entry.row);
    row.run();
    return sqlite3_changes(db.handle()) > 0;
}

QByteArray unsubscribeKey(SqliteConnection& db) {
    SqliteStatement row(db, "SELECT value FROM mailbox_keys WHERE name = ?");
    row.bind(1, QString::fromLatin1(kKeyName));
    return row.step() ? row.blob(0) : QByteArray();
}

void makeUnsubscribeKey(SqliteConnection& db) {
    SqliteStatement row(db, "INSERT OR IGNORE INTO mailbox_keys(name, value) VALUES(?, ?)");
    row.bind(1, QString::fromLatin1(kKeyName)).bindBlob(2, UnsubscribeToken::newKey());
    row.run();
}

} // namespace DoNotMailLog
