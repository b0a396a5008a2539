#include "platform/mail/store/MailStoreSchema.h"

#include "address/RecipientRule.h"
#include "letter/MessageId.h"
#include "letter/Outlook.h"
#include "platform/mail/store/DoNotMailLog.h"
#include "platform/mail/store/RecipientColumn.h"
#include "platform/mail/store/SqliteConnection.h"
#include "platform/mail/store/SqliteStatement.h"
#include "platform/mail/store/SqliteTransaction.h"

#include <array>

namespace {

// Each step brings the schema from the version before it to its own number.
// Steps are never changed once released; a new version adds a step.
const std::array<const char*, MailStoreSchema::kVersion> kSchemaSteps = {
    // 1: folders (their rows by insertDefaultFolders below), items in a
    // stable order, and the order counter.
    "CREATE TABLE folders(number INTEGER PRIMARY KEY, name TEXT NOT NULL);"
    "CREATE TABLE items("
    "  id INTEGER PRIMARY KEY,"
    "  entry_id TEXT NOT NULL UNIQUE,"
    "  folder INTEGER NOT NULL REFERENCES folders(number),"
    "  ord INTEGER NOT NULL,"
    "  subject TEXT NOT NULL DEFAULT '',"
    "  html_body TEXT NOT NULL DEFAULT '',"
    "  recipients TEXT NOT NULL DEFAULT '',"
    "  sender TEXT NOT NULL DEFAULT '',"
    "  created INTEGER NOT NULL,"
    "  modified INTEGER NOT NULL,"
    "  sent INTEGER);"
    "CREATE INDEX items_by_folder ON items(folder, ord);"
    "CREATE TABLE counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT INTO counters VALUES('order', 0);",
    // 2: delivery state of Outbox items.
    "ALTER TABLE items ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE items ADD COLUMN next_attempt INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE items ADD COLUMN last_attempt INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE items ADD COLUMN last_error TEXT NOT NULL DEFAULT '';",
    // 3: bodies kept apart from the items. SQLite writes a whole row for every
    // change of it, so moving a mail or recording its delivery rewrote the
    // body with it; now only the small item row is written.
    "CREATE TABLE bodies(item INTEGER PRIMARY KEY, html TEXT NOT NULL DEFAULT '');"
    "INSERT INTO bodies(item, html) SELECT id, html_body FROM items;"
    "ALTER TABLE items DROP COLUMN html_body;"
    "CREATE TRIGGER items_take_bodies AFTER DELETE ON items"
    "  BEGIN DELETE FROM bodies WHERE item = old.id; END;",
    // 4: the Message-ID each mail keeps from the Outbox on, and the record of
    // the sendouts with one entry per source row.
    "ALTER TABLE items ADD COLUMN message_id TEXT NOT NULL DEFAULT '';"
    "CREATE TABLE sendouts("
    "  id INTEGER PRIMARY KEY,"
    "  started INTEGER NOT NULL,"
    "  ended INTEGER,"
    "  ending TEXT NOT NULL DEFAULT '',"
    "  continues INTEGER NOT NULL DEFAULT 0,"
    "  source_kind TEXT NOT NULL,"
    "  source TEXT NOT NULL,"
    "  statement TEXT NOT NULL DEFAULT '',"
    "  row_separator TEXT NOT NULL DEFAULT '',"
    "  column_separator TEXT NOT NULL DEFAULT '',"
    "  header_row INTEGER NOT NULL DEFAULT 0,"
    "  columns TEXT NOT NULL DEFAULT '[]',"
    "  email_column INTEGER NOT NULL DEFAULT 0,"
    "  draft_entry_id TEXT NOT NULL DEFAULT '',"
    "  draft_subject TEXT NOT NULL DEFAULT '',"
    "  draft_hash TEXT NOT NULL DEFAULT '',"
    "  rows_read INTEGER NOT NULL DEFAULT 0,"
    "  already_sent INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE sendout_rows("
    "  sendout INTEGER NOT NULL,"
    "  number INTEGER NOT NULL,"
    "  address TEXT NOT NULL DEFAULT '',"
    "  cells_hash TEXT NOT NULL DEFAULT '',"
    "  cells TEXT NOT NULL DEFAULT '[]',"
    "  state TEXT NOT NULL,"
    "  item TEXT NOT NULL DEFAULT '',"
    "  message_id TEXT NOT NULL DEFAULT '',"
    "  reply TEXT NOT NULL DEFAULT '',"
    "  queued INTEGER NOT NULL DEFAULT 0,"
    "  updated INTEGER NOT NULL DEFAULT 0,"
    "  PRIMARY KEY(sendout, number));"
    "CREATE INDEX sendout_rows_by_item ON sendout_rows(item);",
    // 5: copy, blind-copy and reply addresses, and attachments. Content is
    // kept once per SHA-256 however many items use it, and goes with the
    // last attachment row that uses it.
    "ALTER TABLE items ADD COLUMN cc TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE items ADD COLUMN bcc TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE items ADD COLUMN reply_to TEXT NOT NULL DEFAULT '';"
    "CREATE TABLE contents("
    "  id INTEGER PRIMARY KEY,"
    "  sha256 TEXT NOT NULL UNIQUE,"
    "  size INTEGER NOT NULL,"
    "  data BLOB NOT NULL);"
    "CREATE TABLE attachments("
    "  item INTEGER NOT NULL,"
    "  position INTEGER NOT NULL,"
    "  kind INTEGER NOT NULL DEFAULT 0,"
    "  file_name TEXT NOT NULL,"
    "  mime_type TEXT NOT NULL DEFAULT '',"
    "  source TEXT NOT NULL DEFAULT '',"
    "  content INTEGER NOT NULL,"
    "  PRIMARY KEY(item, position));"
    "CREATE INDEX attachments_by_content ON attachments(content);"
    "CREATE TRIGGER items_take_attachments AFTER DELETE ON items"
    "  BEGIN DELETE FROM attachments WHERE item = old.id; END;"
    "CREATE TRIGGER attachments_release_content AFTER DELETE ON attachments"
    "  WHEN NOT EXISTS (SELECT 1 FROM attachments WHERE content = old.content)"
    "  BEGIN DELETE FROM contents WHERE id = old.content; END;",
    // 6: copies of delivered mail waiting to be filed in the Sent folder of
    // the user's IMAP account, exactly as they went to the SMTP server; how
    // far each IMAP folder was looked through for bounces; bounces found by
    // the Message-ID of the mail.
    "CREATE TABLE sent_copies("
    "  id INTEGER PRIMARY KEY,"
    "  item TEXT NOT NULL,"
    "  message_id TEXT NOT NULL DEFAULT '',"
    "  content BLOB NOT NULL,"
    "  queued INTEGER NOT NULL);"
    "CREATE TABLE imap_folders("
    "  account TEXT NOT NULL,"
    "  folder TEXT NOT NULL,"
    "  uid_validity INTEGER NOT NULL,"
    "  last_uid INTEGER NOT NULL,"
    "  PRIMARY KEY(account, folder)) WITHOUT ROWID;"
    "CREATE INDEX sendout_rows_by_message_id ON sendout_rows(message_id);",
    // 7: recipients kept as lists of mailboxes, each with the envelope
    // address the recipient rule gave it, so no reader splits a line again.
    // The lines are turned into lists by convertRecipientLines below, which
    // also gives every queued mail its Message-ID.
    "ALTER TABLE items ADD COLUMN to_list TEXT NOT NULL DEFAULT '[]';"
    "ALTER TABLE items ADD COLUMN cc_list TEXT NOT NULL DEFAULT '[]';"
    "ALTER TABLE items ADD COLUMN bcc_list TEXT NOT NULL DEFAULT '[]';"
    "ALTER TABLE items ADD COLUMN reply_to_list TEXT NOT NULL DEFAULT '[]';",
    // 8: the do-not-mail list of each sender, the key of the unsubscribe
    // tokens (made by DoNotMailLog::makeUnsubscribeKey), the unsubscribe
    // header of an item, the sender of a sendout, and a note on a row.
    "CREATE TABLE do_not_mail("
    "  sender TEXT NOT NULL,"
    "  address TEXT NOT NULL,"
    "  reason TEXT NOT NULL,"
    "  detail TEXT NOT NULL DEFAULT '',"
    "  added INTEGER NOT NULL,"
    "  sendout INTEGER NOT NULL DEFAULT 0,"
    "  row INTEGER NOT NULL DEFAULT 0,"
    "  PRIMARY KEY(sender, address)) WITHOUT ROWID;"
    "CREATE INDEX do_not_mail_by_time ON do_not_mail(sender, added);"
    "CREATE TABLE mailbox_keys(name TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID;"
    "ALTER TABLE items ADD COLUMN unsubscribe TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE sendouts ADD COLUMN sender TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE sendout_rows ADD COLUMN note TEXT NOT NULL DEFAULT '';",
    // 9: the time a sendout's mail may go out from (its items wait in the
    // Outbox with that next attempt), and the time of every mail a server
    // took, by account, which a daily limit counts across restarts.
    "ALTER TABLE sendouts ADD COLUMN start_at INTEGER NOT NULL DEFAULT 0;"
    "CREATE TABLE deliveries("
    "  at INTEGER NOT NULL,"
    "  account TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX deliveries_by_time ON deliveries(at);",
};

// The folders every mailbox holds, with the names they are shown by.
struct DefaultFolder {
    outlook::OlDefaultFolders number;
    const char* name;
};
constexpr std::array<DefaultFolder, 5> kDefaultFolders = {{
    {outlook::olFolderDeletedItems, "Deleted Items"},
    {outlook::olFolderOutbox, "Outbox"},
    {outlook::olFolderSentMail, "Sent Items"},
    {outlook::olFolderInbox, "Inbox"},
    {outlook::olFolderDrafts, "Drafts"},
}};

// Version 1: the rows of the folders.
void insertDefaultFolders(SqliteConnection& db) {
    SqliteStatement row(db, "INSERT INTO folders VALUES(?, ?)");
    for (const auto& [number, name] : kDefaultFolders) {
        row.reset();
        row.bind(1, int(number)).bind(2, QString::fromLatin1(name));
        row.run();
    }
}

// Version 7: the recipient lines of every item as lists, then the lines go.
void convertRecipientLines(SqliteConnection& db) {
    SqliteStatement read(db, "SELECT id, recipients, cc, bcc, reply_to, folder, message_id"
                             " FROM items");
    SqliteStatement write(db, "UPDATE items SET to_list = ?, cc_list = ?, bcc_list = ?,"
                              " reply_to_list = ?, message_id = ? WHERE id = ?");
    while (read.step()) {
        QString messageId = read.text(6);
        if (messageId.isEmpty() && read.integer(5) == outlook::olFolderOutbox)
            messageId = newMessageId();
        write.reset();
        write.bind(1, RecipientColumn::write(RecipientRule::read(read.text(1))));
        write.bind(2, RecipientColumn::write(RecipientRule::read(read.text(2))));
        write.bind(3, RecipientColumn::write(RecipientRule::read(read.text(3))));
        write.bind(4, RecipientColumn::write(RecipientRule::read(read.text(4))));
        write.bind(5, messageId).bind(6, read.integer(0));
        write.run();
    }
    db.exec("ALTER TABLE items DROP COLUMN recipients;"
            "ALTER TABLE items DROP COLUMN cc;"
            "ALTER TABLE items DROP COLUMN bcc;"
            "ALTER TABLE items DROP COLUMN reply_to;");
}

// Work of a step that SQL alone cannot do, run right after its statements.
using StepWork = void (*)(SqliteConnection&);
const std::array<StepWork, MailStoreSchema::kVersion> kStepWork = {
    insertDefaultFolders, nullptr, nullptr, nullptr, nullptr, nullptr, convertRecipientLines,
    DoNotMailLog::makeUnsubscribeKey, nullptr,
};

} // namespace

namespace MailStoreSchema {

MailStoreError newerRelease() {
    return MailStoreError(
        QStringLiteral("The mailbox was made by a newer release of the program."));
}

qint64 version(SqliteConnection& db) {
    SqliteStatement statement(db, "PRAGMA user_version");
    return statement.step() ? statement.integer(0) : 0;
}

void upgrade(SqliteConnection& db) {
    SqliteTransaction transaction(db);
    // Read again inside the transaction: another process may have upgraded.
    const qint64 from = version(db);
    if (from > kVersion)
        throw newerRelease();
    if (from == kVersion)
        return;
    for (qint64 step = from; step < kVersion; ++step) {
        db.exec(kSchemaSteps[size_t(step)]);
        if (const StepWork work = kStepWork[size_t(step)])
            work(db);
    }
    db.exec(QByteArray("PRAGMA application_id = " + QByteArray::number(kApplicationId) +
                       "; PRAGMA user_version = " + QByteArray::number(kVersion))
                .constData());
    transaction.commit();
}

} // namespace MailStoreSchema
