#include "mail/Outlook.h"
#include "platform/component/CreateObject.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/automation/MailProfile.h"
#include "platform/mail/delivery/DeliveryWorker.h"
#include "platform/mail/delivery/SmtpTransport.h"
#include "platform/mail/store/MailStore.h"

#include "ParsedMessage.h"
#include "SmtpTestServer.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace std::chrono;

namespace {

SmtpAccount accountFor(quint16 port) {
    SmtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = port;
    account.security = SmtpAccount::Security::None;
    account.senderAddress = QStringLiteral("letters@example.org");
    account.senderName = QStringLiteral("Letter Desk");
    return account;
}

std::unique_ptr<DeliveryWorker> startWorker(const QString& storePath, const SmtpAccount& account,
                                            seconds connectTimeout = seconds(5),
                                            milliseconds retryStep = milliseconds(100)) {
    DeliveryWorker::Setup setup;
    setup.storePath = storePath;
    setup.makeTransport = [connectTimeout](const SmtpAccount& a) {
        SmtpTransport::Timeouts timeouts;
        timeouts.connect = connectTimeout;
        return std::make_unique<SmtpTransport>(a, nullptr, timeouts);
    };
    setup.retryDelay = [retryStep](int tries) {
        return retryStep * tries;
    };
    return std::make_unique<DeliveryWorker>(std::move(setup), account);
}

QStringList queue(MailStore& store, int count, const QString& prefix = QStringLiteral("mail")) {
    QStringList subjects;
    for (int i = 0; i < count; ++i) {
        StoredItem item;
        item.folder = MailStore::Drafts;
        item.subject = QStringLiteral("%1 %2").arg(prefix).arg(i);
        item.htmlBody = QStringLiteral("<p>Dear reader %1,<br>thank you.</p>").arg(i);
        item.to = QStringLiteral("reader%1@example.org").arg(i);
        store.saveAndMove(item, MailStore::Outbox);
        subjects << item.subject;
    }
    return subjects;
}

QStringList receivedSubjects(const SmtpTestServer& server) {
    QStringList subjects;
    for (const auto& message : server.received())
        subjects << ParsedMessage::parse(message.content).subject;
    return subjects;
}

// Run as a child process: delivers the mailbox's Outbox until it is killed.
int deliverUntilKilled(const QString& storePath, quint16 port) {
    auto worker = startWorker(storePath, accountFor(port));
    for (;;)
        QThread::sleep(1);
}

} // namespace

class tst_DeliveryWorker : public QObject {
    Q_OBJECT

private slots:
    void deliversQueueInOrderWithContent();
    void lineBreaksAddNoHeader();
    void deliveredItemsDeletedWhenNotKept();
    void serverDownAtFirstThenUp();
    void temporaryRefusalIsRetried();
    void temporaryRefusalHoldsWhatWaitsBehind();
    void permanentRefusalGivesReport();
    void waitsWithoutAccount();
    void keepsMessagesPerMinute();
    void killedMidDeliveryLosesNothing();
    void stoppedMidDeliveryFilesWhatWentOut();
    void longDeliveryKeepsLogShort();
    void stopGivesUpOnHungServer();
    void sendThroughComponentReachesServer();
    void sendTakesWhatTheServerCanTake_data();
    void sendTakesWhatTheServerCanTake();
};

void tst_DeliveryWorker::deliversQueueInOrderWithContent() {
    TestHome home;
    SmtpTestServer server;
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    const QStringList subjects = queue(*store, 25);

    auto worker = startWorker(path, accountFor(server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(store->count(MailStore::Outbox), 0, 20000);
    QCOMPARE(store->count(MailStore::SentItems), 25);
    QCOMPARE(receivedSubjects(server), subjects);

    const auto received = server.received();
    for (int i : {0, 24}) {
        QCOMPARE(received[i].to, QStringList{QStringLiteral("reader%1@example.org").arg(i)});
        QCOMPARE(received[i].from, QStringLiteral("letters@example.org"));
        const ParsedMessage parsed = ParsedMessage::parse(received[i].content);
        QVERIFY(parsed.ok);
        QCOMPARE(parsed.contentType, QStringLiteral("multipart/alternative"));
        QVERIFY(parsed.htmlText.contains(QStringLiteral("Dear reader %1,<br>").arg(i)));
        QVERIFY(parsed.plainText.contains(QStringLiteral("Dear reader %1,").arg(i)));
        QVERIFY(!parsed.plainText.contains('<'));
        QCOMPARE(parsed.fromName, QStringLiteral("Letter Desk"));
    }
    const StoredItem sent = *store->itemAt(MailStore::SentItems, 0);
    QVERIFY(sent.sent.isValid());
    QVERIFY(worker->status().lastError.isEmpty());
}

void tst_DeliveryWorker::lineBreaksAddNoHeader() {
    // A merged subject may carry a row value with line breaks; it must stay
    // one header.
    TestHome home;
    SmtpTestServer server;
    QVERIFY(server.isRunning());
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    StoredItem item;
    item.subject = QStringLiteral("Hello\r\nBcc: eve@example.org\r\nX-Injected: yes");
    item.htmlBody = QStringLiteral("<p>hi</p>");
    item.to = QStringLiteral("ann@example.org");
    store->saveAndMove(item, MailStore::Outbox);

    auto worker = startWorker(path, accountFor(server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 1, 20000);
    const auto received = server.received().first();
    QCOMPARE(received.to, QStringList{"ann@example.org"});
    const ParsedMessage parsed = ParsedMessage::parse(received.content);
    QVERIFY(!parsed.headerNames.contains("Bcc", Qt::CaseInsensitive));
    QVERIFY(!parsed.headerNames.contains("X-Injected", Qt::CaseInsensitive));
    QVERIFY(parsed.subject.contains("eve@example.org"));
}

void tst_DeliveryWorker::deliveredItemsDeletedWhenNotKept() {
    TestHome home;
    SmtpTestServer server;
    QVERIFY(server.isRunning());
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    queue(*store, 3);
    SmtpAccount account = accountFor(server.port());
    account.saveSentItems = false;
    auto worker = startWorker(path, account);
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 3, 20000);
    QTRY_COMPARE(store->count(MailStore::Outbox), 0);
    QCOMPARE(store->count(MailStore::SentItems), 0);
}

void tst_DeliveryWorker::serverDownAtFirstThenUp() {
    TestHome home;
    const quint16 port = SmtpTestServer::freePort();
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    const QStringList subjects = queue(*store, 10);

    auto worker = startWorker(path, accountFor(port));
    QTRY_VERIFY_WITH_TIMEOUT(!worker->status().lastError.isEmpty(), 20000);
    QVERIFY(!store->outboxState().lastError.isEmpty());
    QCOMPARE(store->count(MailStore::Outbox), 10);

    SmtpTestServer server({}, port);
    QVERIFY(server.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(store->count(MailStore::Outbox), 0, 30000);
    QStringList received = receivedSubjects(server);
    QCOMPARE(received.size(), 10);
    QCOMPARE(QSet<QString>(received.begin(), received.end()),
             QSet<QString>(subjects.begin(), subjects.end()));
}

void tst_DeliveryWorker::temporaryRefusalIsRetried() {
    TestHome home;
    const quint16 port = SmtpTestServer::freePort();
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    queue(*store, 2);
    std::unique_ptr<DeliveryWorker> worker;
    {
        SmtpTestServer refusing({"--rcpt-reply", "451 4.7.1 Greylisted, try again later"}, port);
        QVERIFY(refusing.isRunning());
        worker = startWorker(path, accountFor(port));
        QTRY_VERIFY_WITH_TIMEOUT(store->outboxState().lastError.contains("451"), 20000);
        QVERIFY(store->itemAt(MailStore::Outbox, 0)->attempts >= 1);
        QCOMPARE(store->count(MailStore::Inbox), 0);
    }
    SmtpTestServer accepting({}, port);
    QVERIFY(accepting.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(store->count(MailStore::Outbox), 0, 30000);
    QCOMPARE(accepting.received().size(), 2);
    QCOMPARE(store->count(MailStore::Inbox), 0);
}

// The mails behind the one with the server are built and handed over
// early; a temporary refusal must still hold them back for the wait.
void tst_DeliveryWorker::temporaryRefusalHoldsWhatWaitsBehind() {
    TestHome home;
    SmtpTestServer server({"--rcpt-reply", "451 4.7.1 Try again later", "--refuse", "reader0@"});
    QVERIFY(server.isRunning());
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    const QStringList subjects = queue(*store, 4);
    auto worker = startWorker(path, accountFor(server.port()), seconds(5), milliseconds(1500));
    QTRY_VERIFY_WITH_TIMEOUT(store->outboxState().lastError.contains("451"), 20000);
    QVERIFY(server.received().isEmpty());
    QTest::qWait(500);
    QVERIFY(server.received().isEmpty());
    // After the wait the others go in turn; the refused one stays queued.
    QTRY_COMPARE_WITH_TIMEOUT(receivedSubjects(server), subjects.mid(1), 20000);
    QCOMPARE(store->count(MailStore::Outbox), 1);
    QVERIFY(store->itemAt(MailStore::Outbox, 0)->attempts >= 1);
}

void tst_DeliveryWorker::permanentRefusalGivesReport() {
    TestHome home;
    SmtpTestServer server(
        {"--rcpt-reply", "550 5.1.1 <nobody@example.org>: no such user", "--refuse", "reader1@"});
    QVERIFY(server.isRunning());
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    queue(*store, 3);
    auto worker = startWorker(path, accountFor(server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(store->count(MailStore::Outbox), 0, 20000);
    QCOMPARE(server.received().size(), 2);

    QCOMPARE(store->count(MailStore::SentItems), 3);
    QCOMPARE(store->count(MailStore::Inbox), 1);
    const StoredItem report = *store->itemAt(MailStore::Inbox, 0);
    QCOMPARE(report.subject, QStringLiteral("Undeliverable: mail 1"));
    QVERIFY2(report.htmlBody.contains("550 5.1.1 &lt;nobody@example.org&gt;: no such user"),
             qPrintable(report.htmlBody));
    QVERIFY(store->itemAt(MailStore::SentItems, 1)->lastError.contains("550"));
}

void tst_DeliveryWorker::waitsWithoutAccount() {
    TestHome home;
    SmtpTestServer server;
    QVERIFY(server.isRunning());
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    queue(*store, 2);
    auto worker = startWorker(path, SmtpAccount());
    QTRY_VERIFY(worker->status().accountMissing);
    QCOMPARE(store->count(MailStore::Outbox), 2);

    worker->setAccount(accountFor(server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(store->count(MailStore::Outbox), 0, 20000);
    QVERIFY(!worker->status().accountMissing);
}

void tst_DeliveryWorker::keepsMessagesPerMinute() {
    TestHome home;
    SmtpTestServer server;
    QVERIFY(server.isRunning());
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    queue(*store, 3);
    SmtpAccount account = accountFor(server.port());
    account.messagesPerMinute = 2;
    auto worker = startWorker(path, account);
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 2, 20000);
    QTest::qWait(1500);
    QCOMPARE(server.received().size(), 2);
    QCOMPARE(store->count(MailStore::Outbox), 1);
}

void tst_DeliveryWorker::killedMidDeliveryLosesNothing() {
    TestHome home;
    SmtpTestServer server;
    QVERIFY(server.isRunning());
    const QString path = home.file("m.pst");
    QStringList subjects;
    {
        auto store = MailStore::open(path);
        subjects = queue(*store, 300);
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DELIVERY_CHILD_STORE", path);
    environment.insert("DELIVERY_CHILD_PORT", QString::number(server.port()));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.received().size() >= 40, 20000);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    const int beforeRestart = server.received().size();
    QVERIFY2(beforeRestart < 300, "the child finished before it could be killed");

    auto store = MailStore::open(path);
    QVERIFY(store);
    QString details;
    QVERIFY2(store->integrityCheck(&details), qPrintable(details));
    QVERIFY(store->count(MailStore::Outbox) > 0);
    auto worker = startWorker(path, accountFor(server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(store->count(MailStore::Outbox), 0, 30000);
    QVERIFY(store->integrityCheck(&details));

    // Every message reached the server; the few that went out but were not
    // filed yet when the process died (at most three) may have gone twice.
    const QStringList received = receivedSubjects(server);
    QCOMPARE(QSet<QString>(received.begin(), received.end()),
             QSet<QString>(subjects.begin(), subjects.end()));
    QVERIFY(received.size() <= 303);
    QCOMPARE(store->count(MailStore::SentItems), 300);
}

// The next message is read and built while one is with the server; a stop
// in the middle still files the one that went out, so none goes twice.
void tst_DeliveryWorker::stoppedMidDeliveryFilesWhatWentOut() {
    TestHome home;
    SmtpTestServer server;
    QVERIFY(server.isRunning());
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    const QStringList subjects = queue(*store, 200);
    for (int round = 0; round < 2; ++round) {
        auto worker = startWorker(path, accountFor(server.port()));
        QTRY_VERIFY_WITH_TIMEOUT(server.received().size() >= 20 + 60 * round, 20000);
        worker.reset();
        QVERIFY(store->count(MailStore::Outbox) > 0);
        QCOMPARE(store->count(MailStore::SentItems), server.received().size());
        QCOMPARE(store->count(MailStore::SentItems) + store->count(MailStore::Outbox), 200);
    }
    auto worker = startWorker(path, accountFor(server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(store->count(MailStore::Outbox), 0, 30000);
    QCOMPARE(receivedSubjects(server), subjects);
}

// The write-ahead log is checkpointed beside the delivery; it must still
// start over now and then, so it stays short however many mails go out
// (1,500 mails write some 20 MB to it).
void tst_DeliveryWorker::longDeliveryKeepsLogShort() {
    TestHome home;
    SmtpTestServer server;
    QVERIFY(server.isRunning());
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    queue(*store, 1500);
    const QFileInfo log(path + QStringLiteral("-wal"));
    const qint64 queuedLog = log.size();
    auto worker = startWorker(path, accountFor(server.port()));
    QTRY_COMPARE_WITH_TIMEOUT(store->count(MailStore::Outbox), 0, 120000);
    const qint64 deliveredLog = QFileInfo(log.filePath()).size();
    QVERIFY2(deliveredLog <= std::max<qint64>(queuedLog, 4 << 20) + (4 << 20),
             qPrintable(QStringLiteral("%1 bytes").arg(deliveredLog)));
}

// A server that takes the connection and never answers would hold the
// program's end for its time-outs (minutes): after a few seconds the mail is
// given up on and stays in the Outbox.
void tst_DeliveryWorker::stopGivesUpOnHungServer() {
    TestHome home;
    SmtpTestServer hung({"--silent"});
    QVERIFY(hung.isRunning());
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    queue(*store, 1);
    auto worker = startWorker(path, accountFor(hung.port()), seconds(300));
    QTRY_VERIFY(worker->status().delivering);
    QElapsedTimer stopping;
    stopping.start();
    worker.reset();
    QVERIFY2(stopping.elapsed() < 60'000, "the stop waited for the server's time-out");
    QCOMPARE(store->count(MailStore::Outbox), 1);
    QCOMPARE(store->count(MailStore::SentItems), 0);
    QCOMPARE(store->itemAt(MailStore::Outbox, 0)->lastError,
             QStringLiteral("Sending was given up."));
}

void tst_DeliveryWorker::sendThroughComponentReachesServer() {
    TestHome home;
    SmtpTestServer server;
    QVERIFY(server.isRunning());
    QVERIFY(MailProfile::ensureStorePath(MailStore::defaultPath()));
    QVERIFY(MailProfile::writeAccount(accountFor(server.port())));
    RegisterMailComponent();

    auto app = CreateObjectAs<outlook::Application>("Outlook.Application");
    QVERIFY(app);
    auto ns = app->GetNamespace("MAPI");
    auto draft = ns->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    draft->setSubject("Offer for [Name]");
    draft->setHTMLBody("<p>Hello [Name]</p>");
    draft->Save();
    auto copy = ns->GetItemFromID(draft->EntryID())->Copy();
    copy->setTo("Ann <ann@example.org>");
    copy->setSubject("Offer for Ann");
    copy->Send();

    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 1, 20000);
    QCOMPARE(server.received().first().to, QStringList{"ann@example.org"});
    QTRY_COMPARE(ns->GetDefaultFolder(outlook::olFolderSentMail)->Items()->Count(), 1);
    QCOMPARE(ns->GetDefaultFolder(outlook::olFolderOutbox)->Items()->Count(), 0);
}

// Send and the transport read the recipient line under one rule: what Send
// takes reaches the server, and what the transport could not send is
// refused by Send rather than reported undeliverable afterwards.
void tst_DeliveryWorker::sendTakesWhatTheServerCanTake_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "ann@example.org" << true;
    QTest::newRow("name and address") << "\"Smith, Ann\" <ann@example.org>" << true;
    QTest::newRow("plus and apostrophe") << "o'neil+news@example.org" << true;
    QTest::newRow("unicode domain") << "ann@exämple.org" << false;
    QTest::newRow("unicode local part") << "änn@example.org" << false;
    QTest::newRow("no-break space") << "ann\u00a0smith@example.org" << false;
}

void tst_DeliveryWorker::sendTakesWhatTheServerCanTake() {
    QFETCH(QString, to);
    QFETCH(bool, accepted);
    TestHome home;
    SmtpTestServer server;
    QVERIFY(server.isRunning());
    QVERIFY(MailProfile::ensureStorePath(MailStore::defaultPath()));
    QVERIFY(MailProfile::writeAccount(accountFor(server.port())));
    RegisterMailComponent();
    auto app = CreateObjectAs<outlook::Application>("Outlook.Application");
    QVERIFY(app);
    auto ns = app->GetNamespace("MAPI");
    auto mail = ns->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    mail->setSubject("Offer");
    mail->setHTMLBody("<p>Hello</p>");
    mail->setTo(to);
    if (!accepted) {
        QVERIFY_THROWS_EXCEPTION(outlook::Error, mail->Send());
        QCOMPARE(ns->GetDefaultFolder(outlook::olFolderOutbox)->Items()->Count(), 0);
        return;
    }
    mail->Send();
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 1, 20000);
    QTRY_COMPARE(ns->GetDefaultFolder(outlook::olFolderSentMail)->Items()->Count(), 1);
    QCOMPARE(ns->GetDefaultFolder(outlook::olFolderInbox)->Items()->Count(), 0);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("DELIVERY_CHILD_STORE"))
        return deliverUntilKilled(qEnvironmentVariable("DELIVERY_CHILD_STORE"),
                                  quint16(qEnvironmentVariableIntValue("DELIVERY_CHILD_PORT")));
    QCoreApplication app(argc, argv);
    tst_DeliveryWorker test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DeliveryWorker.moc"
