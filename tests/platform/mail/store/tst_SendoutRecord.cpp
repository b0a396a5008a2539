#include "address/RecipientRule.h"
#include "letter/Outlook.h"
#include "platform/mail/delivery/DeliveryWorker.h"
#include "platform/mail/store/MailStore.h"

#include "RawSql.h"
#include "ScriptedDelivery.h"
#include "TestHome.h"

#include <QFile>
#include <QTest>

#include <sqlite3.h>

using Step = TransportScript::Step;
using State = SendoutRowEntry::State;

namespace {

SendoutEntry sampleSendout() {
    SendoutEntry entry;
    entry.textFile = true;
    entry.source = QStringLiteral("/home/ann/receivers.csv");
    entry.rowSeparator = QStringLiteral("\r\n");
    entry.columnSeparator = QStringLiteral(";");
    entry.headerRow = true;
    entry.columns = {QStringLiteral("Name"), QStringLiteral("EMail")};
    entry.emailColumn = 2;
    entry.draftEntryId = QStringLiteral("D1");
    entry.draftSubject = QStringLiteral("Offer for [Name]");
    entry.draftHash = QStringLiteral("abc");
    return entry;
}

SendoutRowEntry rowFor(qint64 sendout, int number) {
    SendoutRowEntry row;
    row.sendout = sendout;
    row.number = number;
    row.address = QStringLiteral("reader%1@example.org").arg(number);
    row.cells = {QStringLiteral("Name %1").arg(number), row.address};
    row.cellsHash = QStringLiteral("hash%1").arg(number);
    return row;
}

StoredItem mailFor(const SendoutRowEntry& row) {
    StoredItem item;
    item.subject = QStringLiteral("Offer for ") + row.cells.first();
    item.htmlBody = QStringLiteral("<p>Hello</p>");
    item.to = RecipientRule::read(row.address);
    return item;
}

// Queues one mail per row of a new sendout; gives the rows as recorded.
QList<SendoutRowEntry> queueSendout(MailStore& store, int rows, qint64* id = nullptr) {
    SendoutEntry sendout = sampleSendout();
    const qint64 sendoutId = store.ledger().beginSendout(sendout);
    if (id)
        *id = sendoutId;
    QList<SendoutRowEntry> recorded;
    for (int n = 1; n <= rows; ++n) {
        SendoutRowEntry row = rowFor(sendoutId, n);
        StoredItem item = mailFor(row);
        store.ledger().queueForSendout(item, row);
        recorded << row;
    }
    return recorded;
}

// Queues one mail per row of a new sendout whose mails wait until startAt;
// gives the sendout's id.
qint64 queueLater(MailStore& store, int rows, const QDateTime& startAt) {
    SendoutEntry sendout = sampleSendout();
    sendout.startAt = startAt;
    const qint64 id = store.ledger().beginSendout(sendout);
    for (int n = 1; n <= rows; ++n) {
        SendoutRowEntry row = rowFor(id, n);
        StoredItem item = mailFor(row);
        item.subject += QStringLiteral(" of %1").arg(id);
        item.nextAttempt = startAt;
        store.ledger().queueForSendout(item, row);
    }
    return id;
}

SendoutRowEntry rowOf(MailStore& store, const SendoutRowEntry& row) {
    for (const SendoutRowEntry& r : store.ledger().sendoutRows(row.sendout))
        if (r.number == row.number)
            return r;
    return {};
}

} // namespace

// The record of the sendouts in the mailbox: written with the mail it
// describes, following its delivery, and never in the way of the delivery.
class tst_SendoutRecord : public QObject {
    Q_OBJECT

private slots:
    void rowEntryComesWithItsMail();
    void rowStateFollowsDelivery_data();
    void rowStateFollowsDelivery();
    void rowsTakenOutOfTheOutboxAreRemoved();
    void messageIdKeptAcrossTries();
    void damagedRecordNeverStopsDelivery_data();
    void damagedRecordNeverStopsDelivery();
    void sendoutWithoutEndReadsAsInterrupted();
    void upgradeFromVersionThreeKeepsItems();
    void bounceFindsTheSentRow();
    void sentCopiesWaitInOrderAcrossRestarts();
    void laterStartWaitsAcrossARestart();
    void waitingMailsAreReleasedOrRemoved();
};

void tst_SendoutRecord::rowEntryComesWithItsMail() {
    OutboxFixture mail;
    qint64 id = 0;
    SendoutEntry sendout = sampleSendout();
    id = mail.store->ledger().beginSendout(sendout);
    SendoutRowEntry skipped = rowFor(id, 1);
    skipped.state = State::SkippedAddress;
    SendoutRowEntry row = rowFor(id, 2);
    StoredItem item = mailFor(row);
    mail.store->ledger().queueForSendout(item, row, {skipped});

    const StoredItem stored = *mail.store->items().find(item.entryId);
    QCOMPARE(stored.folder, qint16(outlook::olFolderOutbox));
    QVERIFY(!stored.messageId.isEmpty());
    const QList<SendoutRowEntry> rows = mail.store->ledger().sendoutRows(id);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].state, State::SkippedAddress);
    QVERIFY(rows[0].item.isEmpty());
    QCOMPARE(rows[1].state, State::Queued);
    QCOMPARE(rows[1].item, stored.entryId);
    QCOMPARE(rows[1].messageId, stored.messageId);
    QCOMPARE(rows[1].cells, row.cells);

    // A mail the mailbox cannot take leaves no entry either.
    mail.store->setPageLimit(1);
    SendoutRowEntry tooMuch = rowFor(id, 3);
    StoredItem big = mailFor(tooMuch);
    big.htmlBody = QString(200000, QLatin1Char('x'));
    QVERIFY_THROWS_EXCEPTION(MailStoreError, mail.store->ledger().queueForSendout(big, tooMuch));
    QCOMPARE(mail.store->ledger().sendoutRows(id).size(), 2);
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), 1);

    mail.store->ledger().endSendout(id, SendoutEntry::Ending::Completed, 2, 0);
    const SendoutEntry ended = *mail.store->ledger().sendout(id);
    QCOMPARE(ended.ending, SendoutEntry::Ending::Completed);
    QVERIFY(ended.ended.isValid());
    QCOMPARE(ended.source, sendout.source);
    QCOMPARE(ended.columns, sendout.columns);
    QCOMPARE(ended.columnSeparator, sendout.columnSeparator);
    QVERIFY(ended.headerRow);
    QCOMPARE(ended.draftHash, sendout.draftHash);
    QCOMPARE(ended.rowsRead, qint64(2));
    QCOMPARE(ended.queued, qint64(1));
    QCOMPARE(ended.skipped, qint64(1));
}

void tst_SendoutRecord::rowStateFollowsDelivery_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("recorded");

    QTest::newRow("accepted") << Step::Accept << QString() << State::Sent << "250 2.0.0 Ok";
    QTest::newRow("refused for good") << Step::RefuseForGood << "550 5.1.1 No such user"
                                      << State::Refused << "550 5.1.1 No such user";
    QTest::newRow("refused for now")
        << Step::RefuseForNow << "451 4.7.1 Greylisted" << State::Waiting << "451 4.7.1 Greylisted";
    QTest::newRow("unreachable") << Step::NoConnection << QString() << State::Waiting << "";
}

void tst_SendoutRecord::rowStateFollowsDelivery() {
    QFETCH(Step, step);
    QFETCH(QString, reply);
    QFETCH(State, state);
    QFETCH(QString, recorded);
    ScriptedDelivery mail;
    mail.script->setDefault(step, reply);
    const QList<SendoutRowEntry> rows = queueSendout(*mail.store, 3);
    auto worker = mail.startWorker();
    for (const SendoutRowEntry& row :
         rows.mid(0, step == Step::Accept || step == Step::RefuseForGood ? 3 : 1))
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(*mail.store, row).state, state, 20000);
    const SendoutRowEntry first = rowOf(*mail.store, rows.first());
    QVERIFY2(first.reply.startsWith(recorded), qPrintable(first.reply));
    QVERIFY(first.updated.isValid() && first.queued.isValid());
    // The counts of the sendout follow.
    const SendoutEntry sendout = *mail.store->ledger().sendout(first.sendout);
    QCOMPARE(sendout.queued, qint64(3));
    QCOMPARE(sendout.sent, qint64(state == State::Sent ? 3 : 0));
    QCOMPARE(sendout.refused, qint64(state == State::Refused ? 3 : 0));
}

void tst_SendoutRecord::rowsTakenOutOfTheOutboxAreRemoved() {
    OutboxFixture mail;
    const QList<SendoutRowEntry> rows = queueSendout(*mail.store, 5);
    // Sent before: a mail that left is not removed by deleting it from Sent Items.
    mail.store->markDelivered(rows[0].item, true, QDateTime::currentDateTimeUtc(), "250 Ok");
    mail.store->items().remove(rows[0].item);
    mail.store->items().remove(rows[1].item);
    StoredItem back = *mail.store->items().find(rows[2].item);
    mail.store->items().saveAndMove(back, outlook::olFolderDrafts);
    mail.store->items().emptyFolder(outlook::olFolderOutbox);

    const QList<State> expected = {State::Sent, State::Removed, State::Removed, State::Removed,
                                   State::Removed};
    const QList<SendoutRowEntry> now = mail.store->ledger().sendoutRows(rows[0].sendout);
    QCOMPARE(now.size(), expected.size());
    for (int i = 0; i < now.size(); ++i)
        QCOMPARE(now[i].state, expected[i]);
    // Queued again, the draft becomes a mail once more: with the same Message-ID.
    mail.store->items().saveAndMove(back, outlook::olFolderOutbox);
    QCOMPARE(mail.store->items().find(back.entryId)->messageId, rows[2].messageId);
}

void tst_SendoutRecord::messageIdKeptAcrossTries() {
    ScriptedDelivery mail;
    const QList<SendoutRowEntry> rows = queueSendout(*mail.store, 1);
    mail.script->script("reader1@", Step::RefuseForNow, "451 4.7.1 Later", 1);
    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(rowOf(*mail.store, rows[0]).state, State::Waiting, 20000);
    mail.advance(*worker, mail.retryStep);
    QTRY_COMPARE_WITH_TIMEOUT(rowOf(*mail.store, rows[0]).state, State::Sent, 20000);
    const QList<TransportScript::Attempt> attempts = mail.script->attempts();
    QCOMPARE(attempts.size(), 2);
    QVERIFY(!rows[0].messageId.isEmpty());
    QCOMPARE(attempts[0].messageId, rows[0].messageId);
    QCOMPARE(attempts[1].messageId, rows[0].messageId);
    QCOMPARE(rowOf(*mail.store, rows[0]).messageId, rows[0].messageId);
}

void tst_SendoutRecord::damagedRecordNeverStopsDelivery_data() {
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<bool>("readable");
    QTest::newRow("row entries missing") << QByteArray("DELETE FROM sendout_rows") << true;
    QTest::newRow("row entries malformed")
        << QByteArray("UPDATE sendout_rows SET cells = '{not a list', state = 'whatever',"
                      " queued = 'soon'")
        << true;
    QTest::newRow("sendout entries gone") << QByteArray("DELETE FROM sendouts") << true;
    QTest::newRow("row table gone") << QByteArray("DROP TABLE sendout_rows") << false;
}

void tst_SendoutRecord::damagedRecordNeverStopsDelivery() {
    QFETCH(QByteArray, damage);
    QFETCH(bool, readable);
    ScriptedDelivery mail;
    qint64 id = 0;
    queueSendout(*mail.store, 4, &id);
    mail.store.reset();
    rawSql(mail.path, damage.constData());
    mail.store = MailStore::open(mail.path);
    QVERIFY(mail.store);

    mail.script->setDefault(Step::RefuseForNow);
    mail.script->script("reader1@", Step::Accept);
    mail.script->script("reader2@", Step::RefuseForGood);
    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderSentMail), 2, 20000);
    QTRY_VERIFY(!mail.store->items().outboxState().lastError.isEmpty());
    QVERIFY(worker->status().problem.isEmpty());
    QVERIFY(!worker->status().cannotFile);
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), 2);
    QCOMPARE(mail.store->items().count(outlook::olFolderInbox), 1);
    // The user can still take the mails out of the Outbox.
    QCOMPARE(mail.store->items().emptyFolder(outlook::olFolderOutbox), 2);

    if (readable) {
        mail.store->ledger().sendouts();
        for (const SendoutRowEntry& row : mail.store->ledger().sendoutRows(id))
            QVERIFY(row.cells.isEmpty() || row.cells.size() == 2);
    } else {
        QVERIFY_THROWS_EXCEPTION(MailStoreError, mail.store->ledger().sendoutRows(id));
    }
}

void tst_SendoutRecord::sendoutWithoutEndReadsAsInterrupted() {
    OutboxFixture mail;
    qint64 first = 0;
    const QList<SendoutRowEntry> rows = queueSendout(*mail.store, 3, &first);
    // While its connection runs it, it is running; the program's next look
    // (another connection, as after a crash) finds it cut off.
    QCOMPARE(mail.store->ledger().sendout(first)->ending, SendoutEntry::Ending::Running);
    auto next = MailStore::open(mail.path);
    const SendoutEntry seen = *next->ledger().sendout(first);
    QCOMPARE(seen.ending, SendoutEntry::Ending::Interrupted);
    QVERIFY(seen.isUnfinished());
    QCOMPARE(seen.rowsRead, qint64(3));

    // Continuing it ends it as interrupted, and the continuation's queued
    // rows are those of the whole chain.
    SendoutEntry second = sampleSendout();
    second.continues = first;
    const qint64 secondId = next->ledger().beginSendout(second);
    SendoutRowEntry row = rowFor(secondId, 1);
    row.cellsHash = QStringLiteral("new");
    StoredItem item = mailFor(row);
    next->ledger().queueForSendout(item, row);
    next->ledger().endSendout(secondId, SendoutEntry::Ending::Stopped, 1, 3);
    QCOMPARE(next->ledger().sendout(first)->ending, SendoutEntry::Ending::Interrupted);
    QVERIFY(next->ledger().sendout(first)->ended.isValid());

    SendoutEntry third = sampleSendout();
    third.continues = secondId;
    const qint64 thirdId = next->ledger().beginSendout(third);
    QCOMPARE(next->ledger().queuedRowHashes(thirdId),
             QSet<QString>({"hash1", "hash2", "hash3", "new"}));
    // A sendout that starts again continues nothing.
    SendoutEntry fresh = sampleSendout();
    QCOMPARE(next->ledger().queuedRowHashes(next->ledger().beginSendout(fresh)), QSet<QString>());
}

void tst_SendoutRecord::upgradeFromVersionThreeKeepsItems() {
    TestHome home;
    const QString path = home.file("three.pst");
    // The schema as released before the record, with a queued mail and a draft.
    rawSql(path,
           "CREATE TABLE folders(number INTEGER PRIMARY KEY, name TEXT NOT NULL);"
           "INSERT INTO folders VALUES(3, 'Deleted Items'), (4, 'Outbox'), (5, 'Sent Items'),"
           "  (6, 'Inbox'), (16, 'Drafts');"
           "CREATE TABLE items(id INTEGER PRIMARY KEY, entry_id TEXT NOT NULL UNIQUE,"
           "  folder INTEGER NOT NULL REFERENCES folders(number), ord INTEGER NOT NULL,"
           "  subject TEXT NOT NULL DEFAULT '', recipients TEXT NOT NULL DEFAULT '',"
           "  sender TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL,"
           "  modified INTEGER NOT NULL, sent INTEGER,"
           "  attempts INTEGER NOT NULL DEFAULT 0, next_attempt INTEGER NOT NULL DEFAULT 0,"
           "  last_attempt INTEGER NOT NULL DEFAULT 0, last_error TEXT NOT NULL DEFAULT '');"
           "CREATE INDEX items_by_folder ON items(folder, ord);"
           "CREATE TABLE counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
           "INSERT INTO counters VALUES('order', 0);"
           "CREATE TABLE bodies(item INTEGER PRIMARY KEY, html TEXT NOT NULL DEFAULT '');"
           "CREATE TRIGGER items_take_bodies AFTER DELETE ON items"
           "  BEGIN DELETE FROM bodies WHERE item = old.id; END;"
           "INSERT INTO items(entry_id, folder, ord, subject, recipients, created, modified,"
           "  attempts, last_error) VALUES('ABC', 4, 1, 'queued before', 'ann@example.org',"
           "  1, 1, 2, '451 later');"
           "INSERT INTO bodies VALUES(1, '<p>Grüße</p>');"
           "INSERT INTO items(entry_id, folder, ord, subject, created, modified)"
           "  VALUES('DEF', 16, 1, 'a draft', 1, 1);"
           "PRAGMA application_id = 1280068930; PRAGMA user_version = 3;");
    QString error;
    auto store = MailStore::open(path, &error);
    QVERIFY2(store, qPrintable(error));
    const StoredItem queued = *store->items().find("ABC");
    QCOMPARE(queued.folder, qint16(outlook::olFolderOutbox));
    QCOMPARE(queued.htmlBody, QStringLiteral("<p>Grüße</p>"));
    QCOMPARE(queued.attempts, 2);
    QCOMPARE(queued.lastError, QStringLiteral("451 later"));
    // Queued mail that had none gets its Message-ID with the upgrade, as Send gives one.
    QVERIFY(!queued.messageId.isEmpty());
    QCOMPARE(store->items().find("DEF")->subject, QStringLiteral("a draft"));
    QVERIFY(store->ledger().sendouts().isEmpty());

    // Filing the old mail works beside the new record.
    store->markDelivered("ABC", true, QDateTime::currentDateTimeUtc(), "250 Ok");
    QCOMPARE(store->items().count(outlook::olFolderSentMail), 1);
    const QList<SendoutRowEntry> rows = queueSendout(*store, 2);
    QCOMPARE(store->items().count(outlook::olFolderOutbox), 2);
    QCOMPARE(store->ledger().sendoutRows(rows[0].sendout).size(), 2);
    QString details;
    QVERIFY2(store->integrityCheck(&details), qPrintable(details));
}

// A bounce turns only a row that went out: by its Message-ID, or without
// one the latest row to the recipient queued before the report; the first
// reason stays.
void tst_SendoutRecord::bounceFindsTheSentRow() {
    TestHome home;
    auto store = MailStore::open(home.file("mailbox.pst"));
    QVERIFY(store);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<SendoutRowEntry> first = queueSendout(*store, 2);
    store->markDelivered(first[0].item, true, now.addSecs(-7200), "250 Ok");
    const QList<SendoutRowEntry> second = queueSendout(*store, 1);
    store->markDelivered(second[0].item, true, now.addSecs(-3600), "250 Ok");
    auto stateOf = [&](const SendoutRowEntry& row) {
        for (const SendoutRowEntry& r : store->ledger().sendoutRows(row.sendout))
            if (r.number == row.number)
                return std::make_pair(r.state, r.reply);
        return std::make_pair(State::Queued, QString());
    };

    // Still queued: nothing went out that could bounce.
    QVERIFY(!store->ledger().markBounced(first[1].messageId, QString(), now, "550 unknown"));
    QCOMPARE(stateOf(first[1]).first, State::Queued);
    // Not a mail of ours, and nobody we sent to.
    QVERIFY(!store->ledger().markBounced("stranger@elsewhere", QString(), now, "550 unknown"));
    QVERIFY(!store->ledger().markBounced(QString(), "nobody@example.org", now, "550 unknown"));
    // A report from before any of the mails is about none of them.
    QVERIFY(!store->ledger().markBounced(QString(), "reader1@example.org", now.addDays(-1),
                                         "550 gone"));
    // By recipient (in any letter case): the latest mail to it.
    QVERIFY(store->ledger().markBounced(QString(), "READER1@example.org", now, "550 gone"));
    QCOMPARE(stateOf(second[0]), std::make_pair(State::Bounced, QStringLiteral("550 gone")));
    QCOMPARE(stateOf(first[0]).first, State::Sent);
    // Reported again by recipient: the same row, not the one before it.
    QVERIFY(store->ledger().markBounced(QString(), "reader1@example.org", now, "552 full"));
    QCOMPARE(stateOf(first[0]).first, State::Sent);
    // Reported again: matched, and the first reason stays.
    QVERIFY(store->ledger().markBounced(second[0].messageId, QString(), now, "another"));
    QCOMPARE(stateOf(second[0]).second, QStringLiteral("550 gone"));
    QCOMPARE(store->ledger().sendout(second[0].sendout)->refused, 1);
}

// The copies for the IMAP Sent folder are written with the filing of their
// mail and wait, in the order delivered, until each is filed.
void tst_SendoutRecord::sentCopiesWaitInOrderAcrossRestarts() {
    TestHome home;
    const QString path = home.file("mailbox.pst");
    {
        auto store = MailStore::open(path);
        const QList<SendoutRowEntry> rows = queueSendout(*store, 3);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store->markDelivered(rows[2].item, true, now, "250 Ok", "third\r\n");
        store->markDelivered(rows[0].item, false, now, "250 Ok", QByteArray("first\0\r\n", 8));
        store->markDelivered(rows[1].item, true, now, "250 Ok");
        QCOMPARE(store->sentCopies().count(), 2);
    }
    auto store = MailStore::open(path);
    const std::optional<SentCopy> oldest = store->sentCopies().next();
    QVERIFY(oldest);
    QCOMPARE(oldest->content, QByteArray("third\r\n"));
    QVERIFY(!oldest->messageId.isEmpty());
    const std::optional<SentCopy> next = store->sentCopies().next(oldest->id);
    QCOMPARE(next->content, QByteArray("first\0\r\n", 8));
    store->sentCopies().filed(oldest->id);
    QCOMPARE(store->sentCopies().next()->id, next->id);
    QCOMPARE(store->sentCopies().count(), 1);
}

// A sendout that starts 3 s later, on the test's clock: nothing goes before
// its time, also when the program is closed and started again before it;
// at its time every mail goes, started anew after it or not.
void tst_SendoutRecord::laterStartWaitsAcrossARestart() {
    ScriptedDelivery mail;
    const QDateTime startAt = mail.clock.wall().addSecs(3);
    const qint64 id = queueLater(*mail.store, 3, startAt);
    QCOMPARE(mail.store->ledger().sendout(id)->startAt.toSecsSinceEpoch(),
             startAt.toSecsSinceEpoch());
    {
        auto worker = mail.startWorker();
        mail.advance(*worker, std::chrono::seconds(1));
        QTest::qWait(200);
        QCOMPARE(mail.script->attempts().size(), 0);
    }
    // Started again before the time: it still waits.
    {
        auto worker = mail.startWorker();
        mail.advance(*worker, std::chrono::milliseconds(1900));
        QTest::qWait(200);
        QCOMPARE(mail.script->attempts().size(), 0);
        QCOMPARE(mail.store->ledger().sendout(id)->waiting, 3);
        // The time comes while it runs.
        mail.advance(*worker, std::chrono::milliseconds(100));
        QTRY_COMPARE_WITH_TIMEOUT(mail.script->acceptedSubjects().size(), 3, 20000);
    }
    for (const SendoutRowEntry& row : mail.store->ledger().sendoutRows(id))
        QCOMPARE(row.state, State::Sent);

    // Closed when its time came: at the next start its mails go at once.
    const qint64 later = queueLater(*mail.store, 2, mail.clock.wall().addSecs(3));
    mail.clock.advance(std::chrono::seconds(4));
    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(mail.script->acceptedSubjects().size(), 5, 20000);
    QTRY_COMPARE(mail.store->ledger().sendout(later)->sent, 2);
}

// A sendout stopped before its time leaves its mails waiting; from the
// record they are released at once or taken out unsent.
void tst_SendoutRecord::waitingMailsAreReleasedOrRemoved() {
    ScriptedDelivery mail;
    const QDateTime startAt = mail.clock.wall().addSecs(3600);
    const qint64 first = queueLater(*mail.store, 2, startAt);
    const qint64 second = queueLater(*mail.store, 2, startAt);
    auto worker = mail.startWorker();
    QTest::qWait(200);
    QCOMPARE(mail.script->attempts().size(), 0);
    const OutboxState state = mail.store->items().outboxState();
    QCOMPARE(state.waiting, 4);
    QCOMPARE(state.scheduled, 4);
    QCOMPARE(state.scheduledUntil.toSecsSinceEpoch(), startAt.toSecsSinceEpoch());

    QCOMPARE(mail.store->ledger().releaseWaiting(first), 2);
    worker->wake();
    QTRY_COMPARE_WITH_TIMEOUT(mail.script->acceptedSubjects(),
                              (QStringList{QStringLiteral("Offer for Name 1 of %1").arg(first),
                                           QStringLiteral("Offer for Name 2 of %1").arg(first)}),
                              20000);

    QCOMPARE(mail.store->ledger().removeWaiting(second), 2);
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), 0);
    QCOMPARE(mail.store->items().count(outlook::olFolderDeletedItems), 2);
    for (const SendoutRowEntry& row : mail.store->ledger().sendoutRows(second))
        QCOMPARE(row.state, State::Removed);
    QCOMPARE(mail.store->ledger().sendout(second)->waiting, 0);
    QCOMPARE(mail.store->ledger().removeWaiting(second), 0);
    mail.advance(*worker, std::chrono::hours(2));
    QTest::qWait(200);
    QCOMPARE(mail.script->attempts().size(), 2);
}

QTEST_GUILESS_MAIN(tst_SendoutRecord)
#include "tst_SendoutRecord.moc"
