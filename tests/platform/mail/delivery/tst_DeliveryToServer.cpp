#include "address/RecipientRule.h"
#include "letter/Outlook.h"
#include "platform/component/CreateObject.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/automation/MailProfile.h"
#include "platform/mail/delivery/AccessTokens.h"
#include "platform/mail/automation/OutlookMailItem.h"
#include "platform/mail/automation/SampleTest.h"
#include "platform/mail/delivery/DeliveryWorker.h"
#include "platform/mail/delivery/PasswordSource.h"
#include "platform/mail/delivery/SmtpTransport.h"
#include "platform/mail/store/MailStore.h"
#include "platform/mail/store/OutboxQueue.h"

#include "MailboxWriteLock.h"
#include "MimeReader.h"
#include "OAuthTestServer.h"
#include "ParsedMessage.h"
#include "RawSql.h"
#include "SmtpDelivery.h"
#include "SmtpTestServer.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <variant>

using namespace std::chrono;

namespace {

// Run as a child process: delivers the mailbox's Outbox until it is killed.
int deliverUntilKilled(const QString& storePath, quint16 port) {
    auto worker = SmtpDelivery::startWorker(storePath, SmtpDelivery::account(port));
    for (;;)
        QThread::sleep(1);
}

// The mail component as the program registers it, delivering to the SMTP
// test server through the account of a fresh mail profile.
struct ComponentOnServer {
    explicit ComponentOnServer(QStringList serverOptions = {}) : server(std::move(serverOptions)) {
        if (!server.isRunning() || !MailProfile::ensureStorePath(MailStore::defaultPath()) ||
            !MailProfile::writeAccount(SmtpDelivery::account(server.port())))
            return;
        RegisterMailComponent();
        if (auto app = CreateObjectAs<outlook::Application>("Outlook.Application")) {
            application = app;
            ns = app->GetNamespace("MAPI");
        }
    }
    bool isReady() const { return ns != nullptr; }
    int count(qint16 folder) const { return ns->GetDefaultFolder(folder)->Items()->Count(); }

    TestHome home;
    SmtpTestServer server;
    std::shared_ptr<outlook::Application> application;
    std::shared_ptr<outlook::NameSpace> ns;
};

// Refresh tokens in memory only, never in a real keyring; no password known.
class SessionOnlyTokens : public RefreshTokenStore {
protected:
    bool secretStoreAvailable() const override { return false; }
};
class NoPasswords : public PasswordSource {
public:
    std::optional<QString> lookup(const SmtpAccount&) const override { return std::nullopt; }
};

// The worker's own connection to the mailbox, counting the transactions
// that file outcomes and how often each item was filed.
class CountingOutbox : public OutboxQueue {
public:
    struct Counts {
        int commits = 0;
        int largestCommit = 0;     // filings in one transaction, at most
        QHash<QString, int> filed; // by entry id
    };

    CountingOutbox(std::unique_ptr<OutboxQueue> store, std::shared_ptr<Counts> counts)
        : m_store(std::move(store)), m_counts(std::move(counts)) {}

    std::optional<StoredItem> nextDue(const QDateTime& now, const QStringList& except) override {
        return m_store->nextDue(now, except);
    }
    std::optional<QDateTime> earliestRetry(const QDateTime& now) override {
        return m_store->earliestRetry(now);
    }
    void markDelivered(const QString& entryId, bool keep, const QDateTime& when,
                       const QString& reply, const QByteArray& sentCopy,
                       const QString& account) override {
        m_store->markDelivered(entryId, keep, when, reply, sentCopy, account);
        filed(entryId);
    }
    qint64 deliveredSince(const QString& account, const QDateTime& since) override {
        return m_store->deliveredSince(account, since);
    }
    void markDeferred(const QString& entryId, const QString& error, const QDateTime& when,
                      const QDateTime& next) override {
        m_store->markDeferred(entryId, error, when, next);
        filed(entryId);
    }
    void markUndeliverable(const QString& entryId, const QString& error, const QDateTime& when,
                           StoredItem report, const Refusal& refusal) override {
        m_store->markUndeliverable(entryId, error, when, std::move(report), refusal);
        filed(entryId);
    }
    void fileTogether(const std::function<void()>& filings) override {
        m_together.emplace();
        try {
            m_store->fileTogether(filings);
        } catch (...) {
            m_together.reset();
            throw;
        }
        const QStringList together = std::move(*m_together);
        m_together.reset();
        committed(together);
    }
    void readContent(const QString& hash,
                     const std::function<void(QByteArrayView)>& piece) override {
        m_store->readContent(hash, piece);
    }

private:
    // Counted once the transaction that holds the filing committed.
    void filed(const QString& entryId) {
        if (m_together)
            m_together->append(entryId);
        else
            committed({entryId});
    }
    void committed(const QStringList& entryIds) {
        ++m_counts->commits;
        m_counts->largestCommit = std::max(m_counts->largestCommit, int(entryIds.size()));
        for (const QString& entryId : entryIds)
            ++m_counts->filed[entryId];
    }

    std::unique_ptr<OutboxQueue> m_store;
    std::shared_ptr<Counts> m_counts;
    std::optional<QStringList> m_together; // the filings of the open fileTogether
};

} // namespace

class tst_DeliveryToServer : public QObject {
    Q_OBJECT

private slots:
    void deliversQueueInOrderWithContent();
    void laterStartGoesAtItsTime();
    void lineBreaksAddNoHeader();
    void mailQueuedBeforeTheListsIsDelivered();
    void connectionsDeliverEachMailOnce_data();
    void connectionsDeliverEachMailOnce();
    void outcomesBackTogetherShareOneCommit();
    void lostConnectionHoldsOnlyItsMail_data();
    void lostConnectionHoldsOnlyItsMail();
    void killedMidDeliveryLosesNothing();
    void stoppedMidDeliveryFilesWhatWentOut();
    void busyMailboxSendsEachMailOnce();
    void longDeliveryKeepsLogShort();
    void stopGivesUpOnHungServer_data();
    void stopGivesUpOnHungServer();
    void sendThroughComponentReachesServer();
    void sampleSentToMeReachesTheServer();
    void sendTakesWhatTheServerCanTake_data();
    void sendTakesWhatTheServerCanTake();
    void lettersWithFilesCopiesAndImagesArriveWhole();
    void fileGoneBeforeSendFailsTheSend();
    void sendoutSignedInWithProvider();
};

void tst_DeliveryToServer::deliversQueueInOrderWithContent() {
    SmtpDelivery mail;
    QVERIFY2(mail.server.isRunning(), qPrintable(mail.server.errorText()));
    const QStringList subjects = mail.queue(25);

    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 20000);
    QCOMPARE(mail.store->items().count(outlook::olFolderSentMail), 25);
    QCOMPARE(mail.receivedSubjects(), subjects);

    const auto received = mail.server.received();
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
    const StoredItem sent = *mail.store->items().itemAt(outlook::olFolderSentMail, 0);
    QVERIFY(sent.sent.isValid());
    QVERIFY(worker->status().lastError.isEmpty());
}

void tst_DeliveryToServer::connectionsDeliverEachMailOnce_data() {
    QTest::addColumn<QStringList>("serverOptions");
    QTest::newRow("sessions kept") << QStringList();
    // Each session is ended with 421 after a few mails, as servers limit
    // the mails of one connection: the connection is opened again and the
    // mail in hand goes out over it.
    QTest::newRow("server ends sessions") << QStringList{"--tire-after", "7"};
}

void tst_DeliveryToServer::connectionsDeliverEachMailOnce() {
    QFETCH(QStringList, serverOptions);
    SmtpDelivery mail(serverOptions);
    QVERIFY2(mail.server.isRunning(), qPrintable(mail.server.errorText()));
    QStringList subjects = mail.queue(120);
    SmtpAccount account = SmtpDelivery::account(mail.server.port());
    account.connections = 4;
    auto worker = SmtpDelivery::startWorker(mail.path, account);
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 60000);
    QCOMPARE(mail.store->items().count(outlook::olFolderSentMail), 120);
    QStringList received = mail.receivedSubjects();
    received.sort();
    subjects.sort();
    QCOMPARE(received, subjects);
    QVERIFY(mail.server.events().count(QStringLiteral("EHLO")) >= 2);
}

// The outcomes that came back from the connections by the time the worker
// files one are filed with it in one transaction. Here another connection
// holds the mailbox's write lock while the first mail is with the server:
// the worker waits to file it while the other mails handed over (at most two
// more than the connections) come back; once the lock ends, those five take
// two commits at most, and each mail is filed once.
void tst_DeliveryToServer::outcomesBackTogetherShareOneCommit() {
    SmtpDelivery mail({"--data-delay", "0.3"});
    QVERIFY2(mail.server.isRunning(), qPrintable(mail.server.errorText()));
    QStringList subjects = mail.queue(12);
    SmtpAccount account = SmtpDelivery::account(mail.server.port());
    account.connections = 3;
    auto counts = std::make_shared<CountingOutbox::Counts>();
    auto worker = SmtpDelivery::startWorker(
        mail.path, account, seconds(5), milliseconds(100),
        [counts](const QString& path, QString* error) -> std::unique_ptr<OutboxQueue> {
            std::unique_ptr<MailStore> store = MailStore::open(path, error);
            if (!store)
                return nullptr;
            store->setBusyTimeout(seconds(20)); // longer than the lock is held
            return std::make_unique<CountingOutbox>(std::move(store), counts);
        });
    QTRY_VERIFY_WITH_TIMEOUT(mail.server.events().contains(QStringLiteral("MAIL")), 20000);
    std::optional<MailboxWriteLock> lock(std::in_place, mail.path);
    QTRY_COMPARE_WITH_TIMEOUT(mail.server.received().size(), 5, 20000);
    QTest::qWait(500);
    QCOMPARE(mail.server.received().size(), 5);
    lock.reset();

    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 30000);
    worker.reset();
    QCOMPARE(mail.store->items().count(outlook::olFolderSentMail), 12);
    QStringList received = mail.receivedSubjects();
    received.sort();
    subjects.sort();
    QCOMPARE(received, subjects);
    QCOMPARE(counts->filed.size(), 12);
    for (const int times : std::as_const(counts->filed))
        QCOMPARE(times, 1);
    QVERIFY2(counts->largestCommit >= 3, qPrintable(QString::number(counts->largestCommit)));
    QVERIFY2(counts->commits <= 2 + 7, qPrintable(QString::number(counts->commits)));
}

void tst_DeliveryToServer::lostConnectionHoldsOnlyItsMail_data() {
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("unsent"); // mails that wait for their own later try
    QTest::newRow("closed in the middle of a session")
        << QStringList{"--drop-after", "5"} << 3 << 0;
    QTest::newRow("reset in the middle of a session")
        << QStringList{"--drop-after", "5", "--drop-by", "reset"} << 3 << 0;
    QTest::newRow("closed at the session's first mail")
        << QStringList{"--drop-after", "0"} << 3 << 0;
    QTest::newRow("reset at the session's first mail")
        << QStringList{"--drop-after", "0", "--drop-by", "reset"} << 3 << 0;
    // The fresh connection is lost too: that mail waits, the next ones go.
    QTest::newRow("lost again on the fresh connection")
        << QStringList{"--drop-after", "0", "--drops", "2"} << 1 << 1;
}

// A connection the server closes or resets in the middle of its session is
// opened again for that mail at once; the other connections go on without
// waiting for the retry delay (an hour here), and every mail goes out once.
void tst_DeliveryToServer::lostConnectionHoldsOnlyItsMail() {
    QFETCH(QStringList, serverOptions);
    QFETCH(int, connections);
    QFETCH(int, unsent);
    SmtpDelivery mail(serverOptions);
    QVERIFY2(mail.server.isRunning(), qPrintable(mail.server.errorText()));
    const QStringList subjects = mail.queue(50);
    SmtpAccount account = SmtpDelivery::account(mail.server.port());
    account.connections = connections;
    auto worker = SmtpDelivery::startWorker(mail.path, account, seconds(5), hours(1));
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderSentMail), 50 - unsent,
                              60000);
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), unsent);
    QVERIFY(mail.server.events().filter(QStringLiteral("DROP")).size() >= 1);
    QStringList received = mail.receivedSubjects();
    QCOMPARE(received.size(), 50 - unsent);
    QCOMPARE(received.removeDuplicates(), 0);
    if (unsent > 0) {
        const StoredItem waiting = *mail.store->items().itemAt(outlook::olFolderOutbox, 0);
        QCOMPARE(waiting.subject, subjects.first());
        QVERIFY(!waiting.lastError.isEmpty());
        QVERIFY(!received.contains(waiting.subject));
    }
}

void tst_DeliveryToServer::lineBreaksAddNoHeader() {
    // A merged subject may carry a row value with line breaks; it must stay
    // one header.
    SmtpDelivery mail;
    QVERIFY(mail.server.isRunning());
    StoredItem item;
    item.subject = QStringLiteral("Hello\r\nBcc: eve@example.org\r\nX-Injected: yes");
    item.htmlBody = QStringLiteral("<p>hi</p>");
    item.to = RecipientRule::read(QStringLiteral("ann@example.org"));
    mail.store->items().saveAndMove(item, outlook::olFolderOutbox);

    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(mail.server.received().size(), 1, 20000);
    const auto received = mail.server.received().first();
    QCOMPARE(received.to, QStringList{"ann@example.org"});
    const ParsedMessage parsed = ParsedMessage::parse(received.content);
    QVERIFY(!parsed.headerNames.contains("Bcc", Qt::CaseInsensitive));
    QVERIFY(!parsed.headerNames.contains("X-Injected", Qt::CaseInsensitive));
    QVERIFY(parsed.subject.contains("eve@example.org"));
}

namespace {

// A mailbox as the release of schema version 6 left it, its recipients kept
// as lines: two mails queued (one before the Message-IDs) and a draft.
void writeVersionSixMailbox(const QString& path) {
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
           "  last_attempt INTEGER NOT NULL DEFAULT 0, last_error TEXT NOT NULL DEFAULT '',"
           "  message_id TEXT NOT NULL DEFAULT '', cc TEXT NOT NULL DEFAULT '',"
           "  bcc TEXT NOT NULL DEFAULT '', reply_to TEXT NOT NULL DEFAULT '');"
           "CREATE INDEX items_by_folder ON items(folder, ord);"
           "CREATE TABLE counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
           "INSERT INTO counters VALUES('order', 0);"
           "CREATE TABLE bodies(item INTEGER PRIMARY KEY, html TEXT NOT NULL DEFAULT '');"
           "CREATE TRIGGER items_take_bodies AFTER DELETE ON items"
           "  BEGIN DELETE FROM bodies WHERE item = old.id; END;"
           "CREATE TABLE sendouts(id INTEGER PRIMARY KEY, started INTEGER NOT NULL,"
           "  ended INTEGER, ending TEXT NOT NULL DEFAULT '',"
           "  continues INTEGER NOT NULL DEFAULT 0, source_kind TEXT NOT NULL,"
           "  source TEXT NOT NULL, statement TEXT NOT NULL DEFAULT '',"
           "  row_separator TEXT NOT NULL DEFAULT '', column_separator TEXT NOT NULL DEFAULT '',"
           "  header_row INTEGER NOT NULL DEFAULT 0, columns TEXT NOT NULL DEFAULT '[]',"
           "  email_column INTEGER NOT NULL DEFAULT 0, draft_entry_id TEXT NOT NULL DEFAULT '',"
           "  draft_subject TEXT NOT NULL DEFAULT '', draft_hash TEXT NOT NULL DEFAULT '',"
           "  rows_read INTEGER NOT NULL DEFAULT 0, already_sent INTEGER NOT NULL DEFAULT 0);"
           "CREATE TABLE sendout_rows(sendout INTEGER NOT NULL, number INTEGER NOT NULL,"
           "  address TEXT NOT NULL DEFAULT '', cells_hash TEXT NOT NULL DEFAULT '',"
           "  cells TEXT NOT NULL DEFAULT '[]', state TEXT NOT NULL,"
           "  item TEXT NOT NULL DEFAULT '', message_id TEXT NOT NULL DEFAULT '',"
           "  reply TEXT NOT NULL DEFAULT '', queued INTEGER NOT NULL DEFAULT 0,"
           "  updated INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(sendout, number));"
           "CREATE INDEX sendout_rows_by_item ON sendout_rows(item);"
           "CREATE TABLE contents(id INTEGER PRIMARY KEY, sha256 TEXT NOT NULL UNIQUE,"
           "  size INTEGER NOT NULL, data BLOB NOT NULL);"
           "CREATE TABLE attachments(item INTEGER NOT NULL, position INTEGER NOT NULL,"
           "  kind INTEGER NOT NULL DEFAULT 0, file_name TEXT NOT NULL,"
           "  mime_type TEXT NOT NULL DEFAULT '', source TEXT NOT NULL DEFAULT '',"
           "  content INTEGER NOT NULL, PRIMARY KEY(item, position));"
           "CREATE INDEX attachments_by_content ON attachments(content);"
           "CREATE TRIGGER items_take_attachments AFTER DELETE ON items"
           "  BEGIN DELETE FROM attachments WHERE item = old.id; END;"
           "CREATE TRIGGER attachments_release_content AFTER DELETE ON attachments"
           "  WHEN NOT EXISTS (SELECT 1 FROM attachments WHERE content = old.content)"
           "  BEGIN DELETE FROM contents WHERE id = old.content; END;"
           "CREATE TABLE sent_copies(id INTEGER PRIMARY KEY, item TEXT NOT NULL,"
           "  message_id TEXT NOT NULL DEFAULT '', content BLOB NOT NULL,"
           "  queued INTEGER NOT NULL);"
           "CREATE TABLE imap_folders(account TEXT NOT NULL, folder TEXT NOT NULL,"
           "  uid_validity INTEGER NOT NULL, last_uid INTEGER NOT NULL,"
           "  PRIMARY KEY(account, folder)) WITHOUT ROWID;"
           "CREATE INDEX sendout_rows_by_message_id ON sendout_rows(message_id);"
           // Queued before the message ids, and after them with lines of every kind.
           "INSERT INTO items(entry_id, folder, ord, subject, recipients, created, modified)"
           "  VALUES('OLD', 4, 1, 'queued long ago', 'old@example.org', 1, 1);"
           "INSERT INTO bodies VALUES(1, '<p>old</p>');"
           "INSERT INTO items(entry_id, folder, ord, subject, recipients, created, modified,"
           "  message_id, cc, bcc, reply_to) VALUES('NEW', 4, 2, 'queued lately',"
           "  '\"Lee, Ann\" <ann@example.org>; bob@bücher.example', 2, 2,"
           "  'kept-1@example.org', 'Cy <cy@example.org>', 'dee@example.org',"
           "  'Desk <desk@example.org>');"
           "INSERT INTO bodies VALUES(2, '<p>new</p>');"
           "INSERT INTO items(entry_id, folder, ord, subject, recipients, created, modified)"
           "  VALUES('DRAFT', 16, 1, 'a draft', 'not an address; zed@example.org', 3, 3);"
           "PRAGMA application_id = 1280068930; PRAGMA user_version = 6;");
}

} // namespace

// A mailbox of the release that kept recipient lines as text: its queued
// mail is delivered after the upgrade to each of its recipients, with the
// headers it was written with.
void tst_DeliveryToServer::mailQueuedBeforeTheListsIsDelivered() {
    SmtpDelivery mail;
    QVERIFY(mail.server.isRunning());
    mail.store.reset();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(mail.path + QLatin1String(suffix));
    writeVersionSixMailbox(mail.path);
    QString error;
    mail.store = MailStore::open(mail.path, &error);
    QVERIFY2(mail.store, qPrintable(error));
    // The draft keeps what its line said, usable or not.
    QCOMPARE(toLine(mail.store->items().find("DRAFT")->to),
             QStringLiteral("not an address; zed@example.org"));

    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(mail.server.received().size(), 2, 20000);
    QTRY_COMPARE(mail.store->items().count(outlook::olFolderOutbox), 0);
    const auto received = mail.server.received();
    QCOMPARE(received[0].to, QStringList{"old@example.org"});
    QVERIFY(!ParsedMessage::parse(received[0].content).messageId.isEmpty());
    QCOMPARE(received[1].to, (QStringList{"ann@example.org", "bob@xn--bcher-kva.example",
                                          "cy@example.org", "dee@example.org"}));
    const ParsedMessage parsed = ParsedMessage::parse(received[1].content);
    QCOMPARE(parsed.toNames, (QStringList{"Lee, Ann", ""}));
    // The header carries the domain's IDNA form, which the reader shows as written.
    QCOMPARE(parsed.toAddresses, (QStringList{"ann@example.org", "bob@bücher.example"}));
    QVERIFY(received[1].content.contains("bob@xn--bcher-kva.example"));
    QCOMPARE(parsed.messageId, QStringLiteral("kept-1@example.org"));
    QVERIFY(received[1].content.contains("\r\nCc: Cy <cy@example.org>\r\n"));
    QVERIFY(received[1].content.contains("\r\nReply-To: Desk <desk@example.org>\r\n"));
    QVERIFY(!received[1].content.contains("dee@example.org"));
}

void tst_DeliveryToServer::killedMidDeliveryLosesNothing() {
    SmtpDelivery mail({"--data-delay", "0.005"});
    QVERIFY(mail.server.isRunning());
    const QStringList subjects = mail.queue(300);
    mail.store.reset();
    const QString& path = mail.path;
    const SmtpTestServer& server = mail.server;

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
    QVERIFY(store->items().count(outlook::olFolderOutbox) > 0);
    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(store->items().count(outlook::olFolderOutbox), 0, 30000);
    QVERIFY(store->integrityCheck(&details));

    // Every message reached the server; the few that went out but were not
    // filed yet when the process died (at most three) may have gone twice.
    const QStringList received = mail.receivedSubjects();
    QCOMPARE(QSet<QString>(received.begin(), received.end()),
             QSet<QString>(subjects.begin(), subjects.end()));
    QVERIFY(received.size() <= 303);
    QCOMPARE(store->items().count(outlook::olFolderSentMail), 300);
}

// The next message is read and built while one is with the server; a stop
// in the middle still files the one that went out, so none goes twice.
void tst_DeliveryToServer::stoppedMidDeliveryFilesWhatWentOut() {
    // A server that takes its time, so the stops land while mail is still
    // waiting however fast this machine delivers.
    SmtpDelivery mail({"--data-delay", "0.01"});
    QVERIFY(mail.server.isRunning());
    const QStringList subjects = mail.queue(200);
    MailStore& store = *mail.store;
    for (int round = 0; round < 2; ++round) {
        auto worker = mail.startWorker();
        QTRY_VERIFY_WITH_TIMEOUT(mail.server.received().size() >= 20 + 60 * round, 20000);
        worker.reset();
        QVERIFY(store.items().count(outlook::olFolderOutbox) > 0);
        QCOMPARE(store.items().count(outlook::olFolderSentMail), mail.server.received().size());
        QCOMPARE(store.items().count(outlook::olFolderSentMail) +
                     store.items().count(outlook::olFolderOutbox),
                 200);
    }
    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(store.items().count(outlook::olFolderOutbox), 0, 30000);
    QCOMPARE(mail.receivedSubjects(), subjects);
}

// The write-ahead log is checkpointed beside the delivery; it must still
// start over now and then, so it stays short however many mails go out
// (1,500 mails write some 20 MB to it).
void tst_DeliveryToServer::longDeliveryKeepsLogShort() {
    SmtpDelivery mail;
    QVERIFY(mail.server.isRunning());
    mail.queue(1500);
    const QFileInfo log(mail.path + QStringLiteral("-wal"));
    const qint64 queuedLog = log.size();
    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 120000);
    const qint64 deliveredLog = QFileInfo(log.filePath()).size();
    QVERIFY2(deliveredLog <= std::max<qint64>(queuedLog, 4 << 20) + (4 << 20),
             qPrintable(QStringLiteral("%1 bytes").arg(deliveredLog)));
}

// A server that takes the connection and never answers would hold the
// program's end for its time-outs (minutes): after a few seconds the mail is
// given up on and stays in the Outbox.
void tst_DeliveryToServer::stopGivesUpOnHungServer_data() {
    QTest::addColumn<QString>("hang");
    QTest::newRow("before the greeting") << "--silent";
    // The session is open: ending it must not wait for the answer to QUIT.
    QTest::newRow("after the message") << "--stall-data";
}

void tst_DeliveryToServer::stopGivesUpOnHungServer() {
    QFETCH(QString, hang);
    SmtpDelivery hung({hang});
    QVERIFY(hung.server.isRunning());
    hung.queue(1);
    MailStore& store = *hung.store;
    auto worker = hung.startWorker(seconds(300));
    QTRY_VERIFY(worker->status().delivering);
    QElapsedTimer stopping;
    stopping.start();
    worker.reset();
    QVERIFY2(stopping.elapsed() < 60'000, "the stop waited for the server's time-out");
    QCOMPARE(store.items().count(outlook::olFolderOutbox), 1);
    QCOMPARE(store.items().count(outlook::olFolderSentMail), 0);
    QCOMPARE(store.items().itemAt(outlook::olFolderOutbox, 0)->lastError,
             QStringLiteral("Sending was given up."));
}

void tst_DeliveryToServer::sendThroughComponentReachesServer() {
    ComponentOnServer mail;
    QVERIFY(mail.isReady());
    const auto& ns = mail.ns;
    auto draft = ns->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    draft->setSubject("Offer for [Name]");
    draft->setHTMLBody("<p>Hello [Name]</p>");
    draft->Save();
    auto copy = ns->GetItemFromID(draft->EntryID())->Copy();
    copy->setTo("Ann <ann@example.org>");
    copy->setSubject("Offer for Ann");
    copy->Send();

    QTRY_COMPARE_WITH_TIMEOUT(mail.server.received().size(), 1, 20000);
    QCOMPARE(mail.server.received().first().to, QStringList{"ann@example.org"});
    QTRY_COMPARE(mail.count(outlook::olFolderSentMail), 1);
    QCOMPARE(mail.count(outlook::olFolderOutbox), 0);
}

// Send and the transport read the recipient line under one rule: what Send
// takes reaches the server, and what the transport could not send is
// refused by Send rather than reported undeliverable afterwards.
void tst_DeliveryToServer::sendTakesWhatTheServerCanTake_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("smtpUtf8");    // the server offers SMTPUTF8
    QTest::addColumn<QString>("outcome");  // "refused" by Send, "delivered", "undeliverable"
    QTest::addColumn<QString>("envelope"); // the recipient the server was given
    QTest::addColumn<QString>("header");   // the To address a reader shows
    QTest::newRow("plain") << "ann@example.org" << false << "delivered"
                           << "ann@example.org"
                           << "ann@example.org";
    QTest::newRow("name and address") << "\"Smith, Ann\" <ann@example.org>" << false << "delivered"
                                      << "ann@example.org"
                                      << "ann@example.org";
    QTest::newRow("plus and apostrophe") << "o'neil+news@example.org" << false << "delivered"
                                         << "o'neil+news@example.org"
                                         << "o'neil+news@example.org";
    QTest::newRow("unicode domain, IDNA form") << "ann@exämple.org" << false << "delivered"
                                               << "ann@xn--exmple-cua.org"
                                               << "ann@exämple.org";
    QTest::newRow("unicode local part, SMTPUTF8") << "Änne <änn@example.org>" << true << "delivered"
                                                  << "änn@example.org"
                                                  << "änn@example.org";
    QTest::newRow("unicode both, SMTPUTF8") << "änn@exämple.org" << true << "delivered"
                                            << "änn@xn--exmple-cua.org"
                                            << "";
    QTest::newRow("unicode local part, no SMTPUTF8")
        << "änn@example.org" << false << "undeliverable"
        << ""
        << "";
    QTest::newRow("no-break space") << "ann\u00a0smith@example.org" << false << "refused"
                                    << ""
                                    << "";
    QTest::newRow("domain IDNA refuses") << "ann@\u2603.org" << false << "refused"
                                         << ""
                                         << "";
}

void tst_DeliveryToServer::sendTakesWhatTheServerCanTake() {
    QFETCH(QString, to);
    QFETCH(bool, smtpUtf8);
    QFETCH(QString, outcome);
    QFETCH(QString, envelope);
    QFETCH(QString, header);
    ComponentOnServer mail(smtpUtf8 ? QStringList{"--smtputf8"} : QStringList());
    QVERIFY(mail.isReady());
    auto item = mail.ns->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    item->setSubject("Offer");
    item->setHTMLBody("<p>Hello</p>");
    item->setTo(to);
    if (outcome == "refused") {
        QVERIFY_THROWS_EXCEPTION(outlook::Error, item->Send());
        QCOMPARE(mail.count(outlook::olFolderOutbox), 0);
        return;
    }
    item->Send();
    QTRY_COMPARE_WITH_TIMEOUT(mail.count(outlook::olFolderSentMail), 1, 20000);
    if (outcome == "undeliverable") {
        // Refused before any mail command: the server never saw the mail,
        // and the report says why.
        QTRY_COMPARE(mail.count(outlook::olFolderInbox), 1);
        const auto report = mail.ns->GetDefaultFolder(outlook::olFolderInbox)->Items()->Item(1);
        QVERIFY2(report->HTMLBody().contains("SMTPUTF8"), qPrintable(report->HTMLBody()));
        QVERIFY(!mail.server.events().contains("MAIL"));
        QVERIFY(mail.server.received().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(mail.server.received().size(), 1, 20000);
    QCOMPARE(mail.count(outlook::olFolderInbox), 0);
    const auto received = mail.server.received().first();
    QCOMPARE(received.to, QStringList{envelope});
    QCOMPARE(received.mailOptions.contains("SMTPUTF8"), smtpUtf8);
    const ParsedMessage parsed = ParsedMessage::parse(received.content);
    QVERIFY(parsed.ok);
    if (!header.isEmpty())
        QCOMPARE(parsed.toAddresses, QStringList{header});
    if (to.startsWith(QStringLiteral("Änne")))
        QCOMPARE(parsed.toNames, QStringList{QStringLiteral("Änne")});
}

// Another connection holds the mailbox's write lock, for longer than the
// worker's busy wait, while mail goes to the server: what reached it is
// kept in memory, and filed once the lock ends.
void tst_DeliveryToServer::busyMailboxSendsEachMailOnce() {
    SmtpDelivery mail;
    QVERIFY2(mail.server.isRunning(), qPrintable(mail.server.errorText()));
    // The worker opens the mailbox (which writes) before the lock is taken.
    QStringList subjects = mail.queue(1, QStringLiteral("first"));
    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderSentMail), 1, 20000);

    subjects += mail.queue(5);
    std::optional<MailboxWriteLock> lock;
    lock.emplace(mail.path);
    worker->wake();
    QTRY_VERIFY_WITH_TIMEOUT(!worker->status().lastError.isEmpty(), 60000);
    QTest::qWait(500);
    const QStringList sent = mail.receivedSubjects();
    QCOMPARE(sent, subjects.mid(0, sent.size()));
    QVERIFY(sent.size() < subjects.size());
    QVERIFY(worker->status().cannotFile);
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), 5);

    lock.reset();
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 60000);
    QCOMPARE(mail.store->items().count(outlook::olFolderSentMail), 6);
    QCOMPARE(mail.receivedSubjects(), subjects);
}

namespace {

QByteArray sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

void collectLeaves(const MimePart& part, QList<MimePart>& leaves) {
    if (part.parts.isEmpty())
        leaves << part;
    for (const MimePart& child : part.parts)
        collectLeaves(child, leaves);
}

} // namespace

// A draft with files, an inline logo and copy addresses, sent through the
// mail component to the SMTP test server and read back with Python's parser.
void tst_DeliveryToServer::lettersWithFilesCopiesAndImagesArriveWhole() {
    ComponentOnServer mail;
    QVERIFY(mail.isReady());
    QByteArray pdf = "%PDF-1.4\n";
    for (int i = 0; i < 300000; ++i)
        pdf += char((i * 31 + i / 7) & 0xFF);
    const QByteArray csv = "name;amount\nAnn;12\n";
    const QByteArray png =
        QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwA"
                               "EhQGAhKmMIQAAAABJRU5ErkJggg==");
    const QString pdfPath = mail.home.writeFile("Rechnung März für Zoë.pdf", pdf);
    const QString csvPath = mail.home.writeFile("items.csv", csv);
    const QString logoPath = mail.home.writeFile("logo.png", png);
    QVERIFY(!pdfPath.isEmpty() && !csvPath.isEmpty() && !logoPath.isEmpty());

    auto draft = mail.ns->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    draft->setSubject("Your invoice");
    draft->setHTMLBody(QStringLiteral("<p><img src=\"%1\" alt=\"Logo\"> Dear Ann,</p>"
                                      "<img src=\"https://example.org/banner.png\">")
                           .arg(QUrl::fromLocalFile(logoPath).toString()));
    draft->AddAttachment(pdfPath);
    draft->AddAttachment(csvPath);
    draft->Save();
    auto copy = mail.ns->GetItemFromID(draft->EntryID())->Copy();
    copy->setTo("Ann <ann@example.org>");
    copy->setCC("Carl <carl@example.org>");
    copy->setBCC("manager@example.org");
    copy->setReplyTo("desk@example.org");
    copy->Send();
    // Changed after queueing: the queued mail keeps what it was given.
    QVERIFY(!mail.home.writeFile("items.csv", "changed afterwards").isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(mail.server.received().size(), 1, 20000);
    const SmtpTestServer::Received received = mail.server.received().first();
    QCOMPARE(QSet<QString>(received.to.begin(), received.to.end()),
             QSet<QString>({"ann@example.org", "carl@example.org", "manager@example.org"}));
    QVERIFY(!received.content.contains("manager@"));

    const MimeReader mime = MimeReader::read(received.content);
    QVERIFY2(mime.ok, qPrintable(mime.error));
    QVERIFY2(mime.defects.isEmpty(), qPrintable(mime.defects.join(", ")));
    QCOMPARE(mime.root.shape(),
             QStringLiteral("multipart/mixed(multipart/related(multipart/alternative(text/plain,"
                            "text/html),image/png),application/pdf,text/csv)"));
    QCOMPARE(mime.root.header("Cc"), QStringLiteral("Carl <carl@example.org>"));
    QCOMPARE(mime.root.header("Reply-To"), QStringLiteral("desk@example.org"));
    QVERIFY(!mime.root.allHeaderNames().contains("Bcc", Qt::CaseInsensitive));

    QList<MimePart> leaves;
    collectLeaves(mime.root, leaves);
    const MimePart& html = leaves[1];
    const MimePart& logo = leaves[2];
    QCOMPARE(logo.sha256, sha256Hex(png));
    const QString cid = logo.contentId.mid(1, logo.contentId.size() - 2);
    QVERIFY2(html.text.contains("src=\"cid:" + cid + '"'), qPrintable(html.text));
    QVERIFY(html.text.contains("src=\"https://example.org/banner.png\""));
    QCOMPARE(leaves[3].fileName, QStringLiteral("Rechnung März für Zoë.pdf"));
    QCOMPARE(leaves[3].sha256, sha256Hex(pdf));
    QCOMPARE(leaves[3].size, pdf.size());
    QCOMPARE(leaves[4].fileName, QStringLiteral("items.csv"));
    QCOMPARE(leaves[4].sha256, sha256Hex(csv));

    // The draft still points at the file and keeps its attachments.
    QCOMPARE(mail.ns->GetItemFromID(draft->EntryID())->Attachments(),
             QStringList({"Rechnung März für Zoë.pdf", "items.csv"}));
}

void tst_DeliveryToServer::fileGoneBeforeSendFailsTheSend() {
    ComponentOnServer mail;
    QVERIFY(mail.isReady());
    const QString path = mail.home.writeFile("ticket.pdf", "%PDF-1.4\nticket");
    auto item = mail.ns->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    item->setTo("ann@example.org");
    item->AddAttachment(path);
    QVERIFY(QFile::remove(path));
    try {
        item->Send();
        QFAIL("Send took a mail whose file is gone.");
    } catch (const outlook::Error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("ticket.pdf does not exist"), e.what());
    }
    QCOMPARE(mail.count(outlook::olFolderOutbox), 0);
}

// A sendout through an account that signs in with its provider: the access
// token ends in the middle (the server also ends its sessions now and
// then, so new logins are made), is renewed, and nothing is lost or sent
// twice; then the provider revokes the sign-in: delivery holds with "Sign in
// again" until the user signs in, and goes on.
void tst_DeliveryToServer::sendoutSignedInWithProvider() {
    QTemporaryDir certDir;
    const QString cert = certDir.filePath(QStringLiteral("cert.pem"));
    const QString key = certDir.filePath(QStringLiteral("key.pem"));
    QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                "-out", cert, "-days", "2", "-subj", "/CN=localhost"}),
             0);
    OAuthTestServer oauth;
    QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
    SmtpDelivery mail({"--tls", "implicit", "--cert", cert, "--key", key, "--oauth-introspect",
                       oauth.introspectionUrl(), "--tire-after", "3", "--data-delay", "0.1"});
    QVERIFY2(mail.server.isRunning(), qPrintable(mail.server.errorText()));
    SmtpAccount account = SmtpDelivery::account(mail.server.port());
    account.security = SmtpAccount::Security::Tls;
    account.verifyCertificates = false;
    account.user = OAuthTestServer::user();
    account.signIn = SmtpAccount::SignIn::OAuth2;
    account.oauth.provider = OAuthAccount::Provider::Other;
    account.oauth.clientId = QStringLiteral("letterloom-test");
    account.oauth.authorizationUrl = oauth.authorizationUrl();
    account.oauth.tokenUrl = oauth.tokenUrl();
    account.connections = 2;
    auto tokens = std::make_shared<AccessTokens>(std::make_shared<SessionOnlyTokens>());
    auto signIn = [&] {
        const auto granted = OAuthTokens::read(200, oauth.codeGrant());
        return std::holds_alternative<OAuthTokens>(granted) &&
               !tokens->signedIn(account, std::get<OAuthTokens>(granted));
    };
    QVERIFY(signIn());
    auto passwords = std::make_shared<NoPasswords>();
    passwords->setAccessTokens(tokens);

    QStringList subjects = mail.queue(12);
    DeliveryWorker::Setup setup;
    setup.storePath = mail.path;
    setup.makeTransport = [passwords](const SmtpAccount& a) {
        return std::make_unique<SmtpTransport>(a, passwords);
    };
    setup.retryDelay = [](int tries) {
        return std::chrono::milliseconds(100 * tries);
    };
    DeliveryWorker worker(std::move(setup), account);
    QTRY_VERIFY_WITH_TIMEOUT(mail.server.received().size() >= 4, 20000);
    QVERIFY(oauth.expireAccessTokens());
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 30000);
    QVERIFY(oauth.refreshGrants() >= 1);

    QVERIFY(oauth.expireAccessTokens());
    QVERIFY(oauth.revokeRefreshTokens());
    subjects += mail.queue(4, QStringLiteral("later"));
    worker.wake();
    QTRY_VERIFY_WITH_TIMEOUT(worker.status().signInNeeded, 20000);
    QVERIFY2(worker.status().lastError.contains(QLatin1String("Sign in again")),
             qPrintable(worker.status().lastError));
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), 4);
    QCOMPARE(mail.server.received().size(), 12);

    QVERIFY(signIn());
    worker.wake();
    QTRY_COMPARE_WITH_TIMEOUT(mail.store->items().count(outlook::olFolderOutbox), 0, 30000);
    QVERIFY(!worker.status().signInNeeded);
    QStringList received = mail.receivedSubjects();
    received.sort();
    subjects.sort();
    QCOMPARE(received, subjects);
}

// On the real clock: a mail queued to go 3 s later reaches the server then,
// not before, while the mail queued beside it goes at once.
void tst_DeliveryToServer::laterStartGoesAtItsTime() {
    SmtpDelivery mail;
    QVERIFY2(mail.server.isRunning(), qPrintable(mail.server.errorText()));
    const QDateTime startAt = QDateTime::currentDateTimeUtc().addSecs(3);
    StoredItem later;
    later.subject = QStringLiteral("later");
    later.htmlBody = QStringLiteral("<p>Good morning</p>");
    later.to = RecipientRule::read(QStringLiteral("early@example.org"));
    later.nextAttempt = startAt;
    SendoutEntry sendout;
    sendout.startAt = startAt;
    SendoutRowEntry row;
    row.sendout = mail.store->ledger().beginSendout(sendout);
    row.number = 1;
    row.address = QStringLiteral("early@example.org");
    mail.store->ledger().queueForSendout(later, row);
    mail.queue(1, QStringLiteral("now"));

    auto worker = mail.startWorker();
    QTRY_COMPARE_WITH_TIMEOUT(mail.receivedSubjects(), QStringList{QStringLiteral("now 0")}, 20000);
    QCOMPARE(mail.store->items().count(outlook::olFolderOutbox), 1);
    QTRY_COMPARE_WITH_TIMEOUT(mail.receivedSubjects(),
                              (QStringList{QStringLiteral("now 0"), QStringLiteral("later")}),
                              20000);
    QTRY_COMPARE(mail.store->items().count(outlook::olFolderOutbox), 0);
    const StoredItem sent = *mail.store->items().find(later.entryId);
    QVERIFY2(sent.sent >= startAt.addMSecs(-999),
             qPrintable(sent.sent.toString(Qt::ISODateWithMs)));
}

// "Send to me" of a sample: the merged letter, marked as a test, reaches the
// sender's address (or the one typed) alone, through the normal delivery,
// and enters no record of a sendout.
void tst_DeliveryToServer::sampleSentToMeReachesTheServer() {
    ComponentOnServer mail;
    QVERIFY(mail.isReady());
    auto draft = mail.ns->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    draft->setSubject("Offer for [Name]");
    draft->setHTMLBody("<p>Hello [Name]</p>");
    draft->Save();
    auto sample = std::dynamic_pointer_cast<OutlookMailItem>(
        mail.ns->GetItemFromID(draft->EntryID())->Copy());
    QVERIFY(sample);
    sample->setTo("Ann <ann@example.org>");
    sample->setCC("boss@example.org");
    sample->setBCC("audit@example.org");
    sample->setSubject("Offer for Ann");
    sample->setHTMLBody("<p>Hello Ann</p>");

    const QString me = SampleTest::defaultAddress(*sample);
    QCOMPARE(me, QStringLiteral("letters@example.org"));
    QCOMPARE(SampleTest::send(*sample, me), me);
    QCOMPARE(SampleTest::send(*sample, QStringLiteral(" Me <me@home.example> ")),
             QStringLiteral("Me <me@home.example>"));
    for (const QString& wrong :
         {QString(), QStringLiteral("me@"), QStringLiteral("a@example.org; b@example.org")})
        QVERIFY_THROWS_EXCEPTION(outlook::Error, SampleTest::send(*sample, wrong));

    QTRY_COMPARE_WITH_TIMEOUT(mail.server.received().size(), 2, 20000);
    const auto received = mail.server.received();
    QCOMPARE(received[0].to, QStringList{"letters@example.org"});
    QCOMPARE(received[1].to, QStringList{"me@home.example"});
    for (const auto& one : received) {
        const ParsedMessage parsed = ParsedMessage::parse(one.content);
        QCOMPARE(parsed.subject, QStringLiteral("[Test] Offer for Ann"));
        QVERIFY(parsed.htmlText.contains(QStringLiteral("Hello Ann")));
    }
    QTRY_COMPARE(mail.count(outlook::olFolderOutbox), 0);
    auto store = MailStore::open(MailStore::defaultPath());
    QVERIFY(store);
    QCOMPARE(store->ledger().sendouts().size(), 0);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("DELIVERY_CHILD_STORE"))
        return deliverUntilKilled(qEnvironmentVariable("DELIVERY_CHILD_STORE"),
                                  quint16(qEnvironmentVariableIntValue("DELIVERY_CHILD_PORT")));
    QCoreApplication app(argc, argv);
    tst_DeliveryToServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DeliveryToServer.moc"
