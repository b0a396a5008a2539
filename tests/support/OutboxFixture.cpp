#include "OutboxFixture.h"
#include "address/RecipientRule.h"
#include "letter/Outlook.h"

OutboxFixture::OutboxFixture()
    : path(home.file(QStringLiteral("m.pst"))), store(MailStore::open(path)) {}

QStringList OutboxFixture::queue(int count, const QString& prefix) {
    QStringList subjects;
    for (int i = 0; i < count; ++i) {
        StoredItem item;
        item.folder = outlook::olFolderDrafts;
        item.subject = QStringLiteral("%1 %2").arg(prefix).arg(i);
        item.htmlBody = QStringLiteral("<p>Dear reader %1,<br>thank you.</p>").arg(i);
        item.to = RecipientRule::read(QStringLiteral("reader%1@example.org").arg(i));
        store->items().saveAndMove(item, outlook::olFolderOutbox);
        subjects << item.subject;
    }
    return subjects;
}

SmtpAccount OutboxFixture::account(quint16 port) {
    SmtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = port;
    account.security = SmtpAccount::Security::None;
    account.senderAddress = QStringLiteral("letters@example.org");
    account.senderName = QStringLiteral("Letter Desk");
    // One connection, so that mails reach the server in the queue's order;
    // the tests of several connections ask for them.
    account.connections = 1;
    return account;
}
