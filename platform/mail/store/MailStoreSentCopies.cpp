#include "platform/mail/store/MailStoreSentCopies.h"

#include "platform/mail/store/GuardedCall.h"
#include "platform/mail/store/SqliteStatement.h"
#include "platform/mail/store/StoredTime.h"

MailStoreSentCopies::MailStoreSentCopies(SqliteConnection& db) : m_db(db) {}

std::optional<SentCopy> MailStoreSentCopies::next(qint64 after) {
    return guarded("Cannot read the sent copies", [&]() -> std::optional<SentCopy> {
        SqliteStatement row(m_db, "SELECT id, item, message_id, content, queued"
                                  " FROM sent_copies WHERE id > ? ORDER BY id LIMIT 1");
        row.bind(1, after);
        if (!row.step())
            return std::nullopt;
        return SentCopy{row.integer(0), row.text(1), row.text(2), row.blob(3),
                        StoredTime::fromStored(row.integer(4))};
    });
}

int MailStoreSentCopies::count() {
    return guarded("Cannot read the sent copies", [&] {
        SqliteStatement row(m_db, "SELECT count(*) FROM sent_copies");
        return row.step() ? int(row.integer(0)) : 0;
    });
}

void MailStoreSentCopies::filed(qint64 id) {
    guarded("Cannot record the sent copy", [&] {
        SqliteStatement row(m_db, "DELETE FROM sent_copies WHERE id = ?");
        row.bind(1, id);
        row.run();
    });
}
