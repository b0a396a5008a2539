#pragma once

#include "platform/mail/store/DoNotMailList.h"

class SqliteConnection;

// The do-not-mail lists in the mailbox's table do_not_mail; the statements
// they share with the record and the Outbox are DoNotMailLog's.
class MailStoreDoNotMail : public DoNotMailList {
public:
    explicit MailStoreDoNotMail(SqliteConnection& db);

    Added add(const QList<DoNotMailEntry>& entries) override;
    qint64 remove(const QString& sender, const QStringList& addresses) override;
    std::optional<DoNotMailEntry> find(const QString& sender, const QString& address) override;
    QList<DoNotMailEntry> entries(const QString& sender, const QString& containing = {},
                                  qint64 limit = -1) override;
    qint64 count(const QString& sender) override;
    QByteArray unsubscribeKey() override;

private:
    SqliteConnection& m_db;
    QByteArray m_key;
};
