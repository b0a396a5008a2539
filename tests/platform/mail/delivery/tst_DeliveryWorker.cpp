#include "address/RecipientRule.h"
#include "letter/Outlook.h"
#include "platform/mail/delivery/DeliveryWorker.h"
#include "platform/mail/store/MailStore.h"

#include "MailboxWriteLock.h"
#include "ScriptedDelivery.h"

#include <QCoreApplication>
#include <QTest>

#include <optional>

using namespace std::chrono;
using Step = TransportScript::Step;

namespace {

// The recipient of every message handed to the transport, in order.
QStringList recipients(const TransportScript& script) {
    QStringList list;
    for (const TransportScript::Attempt& attempt : script.attempts())
        list << attempt.to;
    return list;
}

QStringList readers(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("reader%1@example.org").arg(i);
    return list;
}

} // namespace

// The worker's order, holds, retries, throttle and stop, through a scripted
// transport on a clock the test moves: no server and no waiting for delays.
class tst_DeliveryWorker : public QObject {
    Q_OBJECT

private slots:
    void deliversQueueInOrder();
    void deliveredItemsDeletedWhenNotKept();
    void unreachableServerIsTriedAgain();
    void temporaryRefusalIsRetried();
    void temporaryRefusalHoldsWhatWaitsBehind();
    void recipientPutOffLetsOthersGo();
    void permanentRefusalGivesReport();
    void slowServerKeepsTheOrder();
    void waitsWithoutAccount();
    void keepsMessagesPerMinute_data();
    void keepsMessagesPerMinute();
    void dailyLimitHoldsUntilTheNextDay();
    void connectionsShareTheQueue();
    void heldMailKeepsNoOtherWaiting();
    void largeMailWaitsForTheOthers();
    void busyServerHoldsEveryConnection();
    void stopGivesUpOnHeldMessage();
    void busyMailboxKeepsDeliveredMail();
    void fullMailboxKeepsDeliveredMail();
    void stopFilesKeptOutcomes();

private:
    // While the mailbox cannot be written: every mail went out once, no
    // further one is taken, also after the waits for a new try.
    void verifyNothingMoreGoesOut(ScriptedDelivery& mail, DeliveryWorker& worker, int queued);
    // Six mails with a short busy wait; while the first is with the server,
    // another connection takes the mailbox's write lock (held in lock) and
    // the server then takes the mail. Null when the first never got there.
    std::unique_ptr<DeliveryWorker> lockWhileFirstMailIsOut(ScriptedDelivery& mail,
                                                            std::optional<MailboxWriteLock>& lock);
    // Once the mailbox can be written again: every mail ends in Sent Items,
    // each recipient got it once, and the worker no longer reports a problem.
    void verifyAllFiledOnce(ScriptedDelivery& mail, DeliveryWorker& worker, int queued);
};

void tst_DeliveryWorker::deliversQueueInOrder() {
    ScriptedDelivery mail;
    const QStringList subjects = mail.queue(25);
    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QCOMPARE(mail.store->items().count(outlook::olFolderSentMail), 25);
    QCOMPARE(mail.script->acceptedSubjects(), subjects);
    const auto attempts = mail.script->attempts();
    QCOMPARE(attempts.size(), 25);
    for (int i : {0, 24})
        QCOMPARE(attempts[i].to, QStringLiteral("reader%1@example.org").arg(i));
    QVERIFY(mail.store->items().itemAt(outlook::olFolderSentMail, 0)->sent.isValid());
    QVERIFY(worker->status().lastError.isEmpty());
}

void tst_DeliveryWorker::deliveredItemsDeletedWhenNotKept() {
    ScriptedDelivery mail;
    mail.queue(3);
    SmtpAccount account = ScriptedDelivery::account();
    account.saveSentItems = false;
    auto worker = mail.startWorker(account);
    QTRY_COMPARE_WITH_TIMEOUT(mail.script->acceptedSubjects().size(), 3, 20000);
    QTRY_COMPARE(mail.store->items().count(outlook::olFolderOutbox), 0);
    QCOMPARE(mail.store->items().count(outlook::olFolderSentMail), 0);
}

void tst_DeliveryWorker::unreachableServerIsTriedAgain() {
    ScriptedDelivery mail;
    mail.script->setDefault(Step::NoConnection);
    const QStringList subjects = mail.queue(10);
    auto worker = mail.startWorker();
    QTRY_VERIFY_WITH_TIMEOUT(!worker->status().lastError.isEmpty(), 20000);
    QTRY_VERIFY(!mail.store->items().outboxState().lastError.isEmpty());
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), 10);
    QCOMPARE(mail.script->attempts().size(), 1);

    mail.script->setDefault(Step::Accept);
    mail.advance(*worker, mail.retryStep);
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QCOMPARE(mail.script->acceptedSubjects(), subjects);
    QVERIFY(worker->status().lastError.isEmpty());
}

void tst_DeliveryWorker::temporaryRefusalIsRetried() {
    ScriptedDelivery mail;
    mail.script->setDefault(Step::RefuseForNow, "421 4.7.0 Too many connections, try again later");
    mail.queue(2);
    auto worker = mail.startWorker();
    QTRY_VERIFY_WITH_TIMEOUT(mail.store->items().outboxState().lastError.contains("421"), 20000);
    QVERIFY(mail.store->items().itemAt(outlook::olFolderOutbox, 0)->attempts >= 1);
    QCOMPARE(mail.store->items().count(outlook::olFolderInbox), 0);

    mail.script->setDefault(Step::Accept);
    mail.advance(*worker, mail.retryStep);
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QCOMPARE(mail.script->acceptedSubjects().size(), 2);
    QCOMPARE(mail.store->items().count(outlook::olFolderInbox), 0);
}

// The mails behind the one with the server are built and handed over
// early; a temporary refusal must still hold them back for the wait.
void tst_DeliveryWorker::temporaryRefusalHoldsWhatWaitsBehind() {
    ScriptedDelivery mail;
    mail.script->script("reader0@", Step::RefuseForNow, "421 4.3.2 Service busy, closing");
    const QStringList subjects = mail.queue(4);
    auto worker = mail.startWorker();
    QTRY_VERIFY_WITH_TIMEOUT(mail.store->items().outboxState().lastError.contains("421"), 20000);
    // A wake is no end of the hold.
    worker->wake();
    QTest::qWait(100);
    QCOMPARE(mail.script->attempts().size(), 1);
    QVERIFY(mail.script->acceptedSubjects().isEmpty());

    // After the wait the refused one is due first and refused again, which
    // holds the queue once more; after that wait the others go in turn and
    // the refused one stays queued.
    mail.advance(*worker, mail.retryStep);
    QTRY_COMPARE_WITH_TIMEOUT(mail.script->attempts().size(), 2, 20000);
    QTRY_COMPARE(mail.store->items().itemAt(outlook::olFolderOutbox, 0)->attempts, 2);
    QVERIFY(mail.script->acceptedSubjects().isEmpty());
    mail.advance(*worker, mail.retryStep);
    QTRY_COMPARE_WITH_TIMEOUT(mail.script->acceptedSubjects(), subjects.mid(1), 20000);
    QTRY_COMPARE(mail.store->items().count(outlook::olFolderOutbox), 1);
    QVERIFY(mail.store->items().itemAt(outlook::olFolderOutbox, 0)->attempts >= 1);
}

// A server that puts off single recipients (451 to RCPT, as greylisting
// does) says nothing about the others: they go out at once, and only the
// put-off mails wait for their later try.
void tst_DeliveryWorker::recipientPutOffLetsOthersGo() {
    ScriptedDelivery mail;
    for (int i = 0; i < 40; i += 10)
        mail.script->script(QStringLiteral("reader%1@").arg(i), Step::PutOff, {}, 1);
    const QStringList subjects = mail.queue(40);
    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderSentMail), 36, 20000);
    QStringList delivered = subjects;
    for (int i = 30; i >= 0; i -= 10)
        delivered.removeAt(i);
    QCOMPARE(mail.script->acceptedSubjects(), delivered);
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(mail.store->items().itemAt(outlook::olFolderOutbox, i)->attempts, 1);
    QVERIFY(mail.store->items().outboxState().lastError.contains("451"));

    // Their later try delivers them; nobody got a mail twice.
    mail.advance(*worker, mail.retryStep);
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QCOMPARE(mail.script->acceptedSubjects().size(), 40);
    QCOMPARE(mail.script->attempts().size(), 44);
    QCOMPARE(mail.store->items().count(outlook::olFolderInbox), 0);
}

void tst_DeliveryWorker::permanentRefusalGivesReport() {
    ScriptedDelivery mail;
    mail.script->script("reader1@", Step::RefuseForGood,
                        "550 5.1.1 <nobody@example.org>: no such user");
    mail.queue(3);
    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QCOMPARE(mail.script->acceptedSubjects(), QStringList({"mail 0", "mail 2"}));

    QCOMPARE(mail.store->items().count(outlook::olFolderSentMail), 3);
    QCOMPARE(mail.store->items().count(outlook::olFolderInbox), 1);
    const StoredItem report = *mail.store->items().itemAt(outlook::olFolderInbox, 0);
    QCOMPARE(report.subject, QStringLiteral("Undeliverable: mail 1"));
    QVERIFY2(report.htmlBody.contains("550 5.1.1 &lt;nobody@example.org&gt;: no such user"),
             qPrintable(report.htmlBody));
    QVERIFY(mail.store->items().itemAt(outlook::olFolderSentMail, 1)->lastError.contains("550"));
}

// While one message is with the server the next are read and built, yet
// none overtakes it.
void tst_DeliveryWorker::slowServerKeepsTheOrder() {
    ScriptedDelivery mail;
    mail.script->script("reader1@", Step::Hold);
    const QStringList subjects = mail.queue(6);
    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(mail.script->held(), 1, 20000);
    QVERIFY(worker->status().delivering);
    QCOMPARE(mail.script->acceptedSubjects(), subjects.mid(0, 1));
    QCOMPARE(mail.script->attempts().size(), 2);
    QTRY_COMPARE(mail.store->items().count(outlook::olFolderOutbox), 5);

    mail.script->release();
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QCOMPARE(mail.script->acceptedSubjects(), subjects);
    QTRY_VERIFY(!worker->status().delivering);
}

void tst_DeliveryWorker::waitsWithoutAccount() {
    ScriptedDelivery mail;
    mail.queue(2);
    auto worker = mail.startWorker(SmtpAccount());
    QTRY_VERIFY(worker->status().accountMissing);
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), 2);
    QCOMPARE(mail.script->transportsMade(), 0);

    worker->setAccount(ScriptedDelivery::account());
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QVERIFY(!worker->status().accountMissing);
}

void tst_DeliveryWorker::keepsMessagesPerMinute_data() {
    QTest::addColumn<int>("connections");
    QTest::newRow("one connection") << 1;
    // The limit counts the messages of all connections together.
    QTest::newRow("three connections") << 3;
}

void tst_DeliveryWorker::keepsMessagesPerMinute() {
    QFETCH(int, connections);
    ScriptedDelivery mail;
    mail.queue(3);
    SmtpAccount account = ScriptedDelivery::account();
    account.messagesPerMinute = 2;
    account.connections = connections;
    auto worker = mail.startWorker(account);
    QTRY_COMPARE_WITH_TIMEOUT(mail.script->acceptedSubjects().size(), 2, 20000);
    worker->wake();
    QTest::qWait(100);
    QCOMPARE(mail.script->acceptedSubjects().size(), 2);
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), 1);

    // A minute after the first two, the third may go.
    mail.advance(*worker, minutes(1));
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QCOMPARE(mail.script->acceptedSubjects().size(), 3);
}

// Several connections take mails from one queue: while the server keeps one mail, the others go out
// over the other connections, and every mail goes out exactly once.
void tst_DeliveryWorker::connectionsShareTheQueue() {
    ScriptedDelivery mail;
    mail.script->script("reader0@", Step::Hold);
    const QStringList subjects = mail.queue(30);
    SmtpAccount account = ScriptedDelivery::account();
    account.connections = 3;
    auto worker = mail.startWorker(account);
    QTRY_COMPARE_WITH_TIMEOUT(mail.script->held(), 1, 20000);
    // A mail may wait behind the kept one on its connection; the rest go.
    QTRY_VERIFY_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox) <= 3, 20000);
    QVERIFY(worker->status().delivering);
    QVERIFY(mail.script->transportsMade() >= 2);

    mail.script->release();
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QStringList accepted = mail.script->acceptedSubjects();
    QCOMPARE(accepted.size(), 30);
    accepted.sort();
    QStringList expected = subjects;
    expected.sort();
    QCOMPARE(accepted, expected);
    QCOMPARE(mail.script->attempts().size(), 30);
}

// The mails wait in one queue and start in turn on whichever connection is
// free: while the server keeps one mail on one connection, none waits behind
// it, and the rest go out over the others.
void tst_DeliveryWorker::heldMailKeepsNoOtherWaiting() {
    ScriptedDelivery mail;
    mail.script->script("reader0@", Step::Hold);
    mail.queue(30);
    SmtpAccount account = ScriptedDelivery::account();
    account.connections = 3;
    auto worker = mail.startWorker(account);
    QTRY_COMPARE_WITH_TIMEOUT(mail.script->acceptedSubjects().size(), 29, 20000);
    QCOMPARE(mail.script->held(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 1, 20000);

    mail.script->release();
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QCOMPARE(mail.script->attempts().size(), 30);
}

// A mail with large attachments is built only when no other is with the
// server, so at most one such message is held in memory at a time.
void tst_DeliveryWorker::largeMailWaitsForTheOthers() {
    ScriptedDelivery mail;
    mail.script->script("reader0@", Step::Hold);
    mail.queue(1);
    StoredItem large;
    large.to = RecipientRule::read(QStringLiteral("big@example.org"));
    large.subject = QStringLiteral("large");
    LetterFile file;
    file.fileName = QStringLiteral("scan.pdf");
    file.path = mail.home.writeFile("scan.pdf", QByteArray(9 * 1024 * 1024, 'x'));
    large.attachments = {file};
    mail.store->items().saveAndMove(large, outlook::olFolderOutbox);
    SmtpAccount account = ScriptedDelivery::account();
    account.connections = 3;
    auto worker = mail.startWorker(account);
    QTRY_COMPARE_WITH_TIMEOUT(mail.script->held(), 1, 20000);
    QTest::qWait(200);
    QCOMPARE(mail.script->attempts().size(), 1);

    mail.script->release();
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QCOMPARE(mail.script->acceptedSubjects(), QStringList({"mail 0", "large"}));
}

// A server that says it is too busy on one connection makes every
// connection wait; afterwards each mail goes out once.
void tst_DeliveryWorker::busyServerHoldsEveryConnection() {
    ScriptedDelivery mail;
    mail.script->script("reader5@", Step::RefuseForNow, "421 4.3.2 Too busy, closing", 1);
    mail.queue(40);
    SmtpAccount account = ScriptedDelivery::account();
    account.connections = 4;
    auto worker = mail.startWorker(account);
    QTRY_VERIFY_WITH_TIMEOUT(mail.store->items().outboxState().lastError.contains("421"), 20000);
    QTRY_VERIFY(!worker->status().delivering);
    const int tried = int(mail.script->attempts().size());
    worker->wake();
    QTest::qWait(100);
    QCOMPARE(int(mail.script->attempts().size()), tried);
    // Only what was already with the server went out before the hold.
    QVERIFY2(tried <= 5 + 4 + 2, qPrintable(QString::number(tried)));

    mail.advance(*worker, mail.retryStep);
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QCOMPARE(mail.script->acceptedSubjects().size(), 40);
    QCOMPARE(mail.script->acceptedSubjects().removeDuplicates(), 0);
}

// A message the server never answers is given up on after the stop's grace
// and stays in the Outbox.
void tst_DeliveryWorker::stopGivesUpOnHeldMessage() {
    ScriptedDelivery mail;
    mail.stopGrace = milliseconds(50);
    mail.script->setDefault(Step::Hold);
    mail.queue(2);
    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(mail.script->held(), 1, 20000);
    QVERIFY(worker->status().delivering);
    worker.reset();
    QCOMPARE(mail.script->held(), 0);
    QCOMPARE(mail.script->attempts().size(), 1);
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), 2);
    QCOMPARE(mail.store->items().count(outlook::olFolderSentMail), 0);
    QCOMPARE(mail.store->items().itemAt(outlook::olFolderOutbox, 0)->lastError,
             QStringLiteral("Sending was given up."));
}

void tst_DeliveryWorker::verifyAllFiledOnce(ScriptedDelivery& mail, DeliveryWorker& worker,
                                            int queued) {
    mail.advance(worker, hours(1));
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QCOMPARE(mail.store->items().count(outlook::olFolderSentMail), queued);
    QCOMPARE(recipients(*mail.script), readers(queued));
    QTRY_VERIFY(!worker.status().cannotFile);
}

std::unique_ptr<DeliveryWorker>
tst_DeliveryWorker::lockWhileFirstMailIsOut(ScriptedDelivery& mail,
                                            std::optional<MailboxWriteLock>& lock) {
    mail.tuneOutbox = [](MailStore& store) {
        store.setBusyTimeout(milliseconds(20));
    };
    mail.script->script("reader0@", Step::Hold);
    mail.queue(6);
    auto worker = mail.startWorker();
    if (!QTest::qWaitFor([&] { return mail.script->held() == 1; }, 20000))
        return nullptr;
    lock.emplace(mail.path);
    mail.script->release();
    return worker;
}

void tst_DeliveryWorker::verifyNothingMoreGoesOut(ScriptedDelivery& mail, DeliveryWorker& worker,
                                                  int queued) {
    QTRY_VERIFY_WITH_TIMEOUT(!worker.status().lastError.isEmpty(), 20000);
    mail.advance(worker, hours(1));
    QTest::qWait(100);
    const int sent = int(mail.script->attempts().size());
    QCOMPARE(recipients(*mail.script), readers(sent));
    QVERIFY(sent < queued);
    for (int i = 0; i < 3; ++i) {
        mail.advance(worker, hours(1));
        QTest::qWait(50);
    }
    QCOMPARE(mail.script->attempts().size(), sent);
    QVERIFY(worker.status().cannotFile);
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), queued);
}

// Another connection holds the mailbox's write lock while mails go out:
// the server's word is kept until the lock ends, and nothing goes twice.
void tst_DeliveryWorker::busyMailboxKeepsDeliveredMail() {
    ScriptedDelivery mail;
    std::optional<MailboxWriteLock> lock;
    auto worker = lockWhileFirstMailIsOut(mail, lock);
    QVERIFY(worker);
    verifyNothingMoreGoesOut(mail, *worker, 6);
    if (QTest::currentTestFailed())
        return;

    lock.reset();
    verifyAllFiledOnce(mail, *worker, 6);
}

// The worker's connection may not grow the file, as on a full disk, until
// room is made in it.
void tst_DeliveryWorker::fullMailboxKeepsDeliveredMail() {
    ScriptedDelivery mail;
    // Subjects too long for one page: filing such an item writes its row
    // anew onto new pages before the old ones are freed.
    for (int i = 0; i < 4; ++i) {
        StoredItem item;
        item.folder = outlook::olFolderDrafts;
        item.subject = QStringLiteral("mail %1 ").arg(i) + QString(6000, QLatin1Char('x'));
        item.htmlBody = QStringLiteral("<p>Dear reader %1</p>").arg(i);
        item.to = RecipientRule::read(QStringLiteral("reader%1@example.org").arg(i));
        mail.store->items().saveAndMove(item, outlook::olFolderOutbox);
    }
    // Room that deleting this draft gives back; compacting leaves no other.
    StoredItem ballast;
    ballast.folder = outlook::olFolderDrafts;
    ballast.htmlBody = QString(200000, QLatin1Char('b'));
    mail.store->items().save(ballast);
    mail.store->compact();
    mail.tuneOutbox = [](MailStore& store) {
        store.setPageLimit(1);
    }; // its present size
    auto worker = mail.startWorker();

    verifyNothingMoreGoesOut(mail, *worker, 4);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(worker->status().lastError.contains("full"), qPrintable(worker->status().lastError));

    mail.store->items().remove(ballast.entryId);
    verifyAllFiledOnce(mail, *worker, 4);
}

// A stop while outcomes wait for the mailbox tries once more to file them,
// without waiting for the next try's time.
void tst_DeliveryWorker::stopFilesKeptOutcomes() {
    ScriptedDelivery mail;
    std::optional<MailboxWriteLock> lock;
    auto worker = lockWhileFirstMailIsOut(mail, lock);
    QVERIFY(worker);
    QTRY_VERIFY_WITH_TIMEOUT(worker->status().cannotFile, 20000);

    lock.reset();
    worker.reset();
    const int sent = int(mail.script->attempts().size());
    QCOMPARE(recipients(*mail.script), readers(sent));
    QCOMPARE(mail.store->items().count(outlook::olFolderSentMail), sent);
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), 6 - sent);
}

// Two a day: the third mail waits for the next local day, also across a
// restart (today's deliveries are counted from the mailbox); other accounts
// do not count.
void tst_DeliveryWorker::dailyLimitHoldsUntilTheNextDay() {
    ScriptedDelivery mail;
    // Half a minute before the local midnight.
    const QDateTime midnight = mail.clock.wall().toLocalTime().date().addDays(1).startOfDay();
    mail.clock.advance(milliseconds(mail.clock.wall().msecsTo(midnight)) - seconds(30));
    mail.queue(4);
    mail.store->markDelivered(QString(), false, mail.clock.wall(), QString(), QByteArray(),
                              QStringLiteral("other@elsewhere"));
    SmtpAccount account = ScriptedDelivery::account();
    account.messagesPerDay = 2;
    {
        auto worker = mail.startWorker(account);
        QTRY_COMPARE_WITH_TIMEOUT(mail.script->acceptedSubjects().size(), 2, 20000);
        QTRY_VERIFY(worker->status().dailyLimitUntil.isValid());
        QCOMPARE(worker->status().dailyLimitUntil, midnight.toUTC());
        QCOMPARE(worker->status().dailyLimit, 2);
        mail.advance(*worker, seconds(20));
        QTest::qWait(100);
        QCOMPARE(mail.script->acceptedSubjects().size(), 2);
    }
    QCOMPARE(mail.store->deliveredSince(account.deliveryKey(), midnight.addDays(-1).toUTC()), 2);
    {
        auto worker = mail.startWorker(account);
        QTRY_VERIFY_WITH_TIMEOUT(worker->status().dailyLimitUntil.isValid(), 20000);
        QCOMPARE(mail.script->acceptedSubjects().size(), 2);
        // Past midnight: a new day, two more.
        mail.advance(*worker, seconds(11));
        QTRY_COMPARE_WITH_TIMEOUT(mail.script->acceptedSubjects().size(), 4, 20000);
        QTRY_VERIFY(!worker->status().dailyLimitUntil.isValid());
    }
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), 0);
}

QTEST_GUILESS_MAIN(tst_DeliveryWorker)
#include "tst_DeliveryWorker.moc"
