#pragma once

#include "platform/mail/store/MailStoreError.h"

#include <QtGlobal>

class SqliteConnection;

// The tables of the mailbox and their upgrade from any earlier version.
namespace MailStoreSchema {

inline constexpr int kVersion = 9;
inline constexpr quint32 kApplicationId = 0x4c4c4d42; // "LLMB"

// The version the file holds; 0 for a new one.
qint64 version(SqliteConnection& db);
// Brings the schema up to kVersion in one transaction. Throws MailStoreError
// for a mailbox of a newer release, SqliteError when SQLite fails.
void upgrade(SqliteConnection& db);
MailStoreError newerRelease();

} // namespace MailStoreSchema
