#pragma once

#include "platform/mail/store/DoNotMailEntry.h"

#include <QByteArray>

class SqliteConnection;

// The statements of the do-not-mail list, run inside the transactions of
// the mailbox's parts, so that a refusal or a bounce and its entry are
// written together.
namespace DoNotMailLog {

// Adds the entry unless its address is on the sender's list already; the
// address must be comparable. Gives whether it was added.
bool insert(SqliteConnection& db, const DoNotMailEntry& entry);
// Made when the list came to the mailbox.
QByteArray unsubscribeKey(SqliteConnection& db);
// Schema step work: the key, once.
void makeUnsubscribeKey(SqliteConnection& db);

} // namespace DoNotMailLog
