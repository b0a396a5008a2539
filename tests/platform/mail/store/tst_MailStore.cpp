#include "address/RecipientRule.h"
#include "letter/Outlook.h"
#include "platform/mail/store/MailStore.h"

#include "RawSql.h"
#include "SqliteTool.h"
#include "TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include <sqlite3.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

StoredItem draft(const QString& subject, qint16 folder = outlook::olFolderDrafts) {
    StoredItem item;
    item.folder = folder;
    item.subject = subject;
    item.htmlBody = QStringLiteral("<p>%1</p>").arg(subject);
    item.to = RecipientRule::read(QStringLiteral("someone@example.org"));
    return item;
}

// A mailbox with enough items to span many pages, closed again.
QString filledMailbox(const TestHome& home, int items = 200) {
    const QString path = home.file(QStringLiteral("filled.pst"));
    auto store = MailStore::open(path);
    for (int i = 0; i < items; ++i) {
        StoredItem item = draft(QStringLiteral("item %1 ").arg(i) + QString(300, QLatin1Char('x')));
        store->items().save(item);
    }
    return path;
}

} // namespace

class tst_MailStore : public QObject {
    Q_OBJECT

private slots:
    void newMailboxAtDefaultPlaceForUserAlone();
    void itemsKeepStableOrderAndRandomIds();
    void moveAppendsToTargetFolder();
    void failedChangeLeavesItemAsItWas();
    void upgradesVersionOneFile();
    void refusesFileThatIsNoMailbox_data();
    void refusesFileThatIsNoMailbox();
    void emptyFileBecomesMailbox();
    void fullDiskLeavesNoMailboxBehind_data();
    void fullDiskLeavesNoMailboxBehind();
    void emptyDeletedItemsAndCompactShrinksFile();
    void deliveryStateOfOutbox();
    void outcomesFiledTogether();
    void secondConnectionSeesChanges();
    void otherProgramLeavesTheLogInPlace_data();
    void otherProgramLeavesTheLogInPlace();
};

void tst_MailStore::newMailboxAtDefaultPlaceForUserAlone() {
    TestHome home;
    const QString path = MailStore::defaultPath();
    QCOMPARE(path, home.dataHome() + QStringLiteral("/letterloom/mailbox.pst"));
    QString error;
    auto store = MailStore::open(path, &error);
    QVERIFY2(store, qPrintable(error));

    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    QCOMPARE(::stat(QFile::encodeName(home.dataHome() + "/letterloom").constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);

    QList<std::pair<int, QString>> folders;
    for (const auto& folder : store->items().folders()) {
        folders.append({folder.number, folder.name});
        QCOMPARE(folder.count, 0);
    }
    const QList<std::pair<int, QString>> expected = {
        {3, "Deleted Items"}, {4, "Outbox"}, {5, "Sent Items"}, {6, "Inbox"}, {16, "Drafts"}};
    QCOMPARE(folders, expected);
    QCOMPARE(rawNumber(path, "PRAGMA user_version"), qint64(MailStore::SchemaVersion));
}

void tst_MailStore::itemsKeepStableOrderAndRandomIds() {
    TestHome home;
    auto store = MailStore::open(home.file("m.pst"));
    QSet<QString> ids;
    for (int i = 0; i < 20; ++i) {
        StoredItem item = draft(QStringLiteral("draft %1").arg(i));
        store->items().save(item);
        QVERIFY(QRegularExpression("^[0-9A-F]{32}$").match(item.entryId).hasMatch());
        ids.insert(item.entryId);
    }
    QCOMPARE(ids.size(), 20);
    QCOMPARE(store->items().count(outlook::olFolderDrafts), 20);

    // Saving a changed item keeps its place and its id.
    StoredItem fifth = *store->items().itemAt(outlook::olFolderDrafts, 4);
    fifth.subject = QStringLiteral("changed ünïcode");
    store->items().save(fifth);
    for (int i = 0; i < 20; ++i) {
        const StoredItem item = *store->items().itemAt(outlook::olFolderDrafts, i);
        QCOMPARE(item.subject,
                 i == 4 ? QStringLiteral("changed ünïcode") : QStringLiteral("draft %1").arg(i));
    }
    QVERIFY(!store->items().itemAt(outlook::olFolderDrafts, 20));
    QCOMPARE(store->items().find(fifth.entryId)->subject, fifth.subject);
    QVERIFY(!store->items().find(QStringLiteral("00000000000000000000000000000000")));
}

void tst_MailStore::moveAppendsToTargetFolder() {
    TestHome home;
    auto store = MailStore::open(home.file("m.pst"));
    StoredItem a = draft("a"), b = draft("b");
    store->items().save(a);
    store->items().save(b);
    StoredItem inbox = draft("in inbox", outlook::olFolderInbox);
    store->items().save(inbox);

    store->items().saveAndMove(a, outlook::olFolderInbox);
    QCOMPARE(a.folder, qint16(outlook::olFolderInbox));
    QCOMPARE(store->items().count(outlook::olFolderDrafts), 1);
    QCOMPARE(store->items().itemAt(outlook::olFolderInbox, 0)->subject, QStringLiteral("in inbox"));
    QCOMPARE(store->items().itemAt(outlook::olFolderInbox, 1)->entryId, a.entryId);

    // An item never stored goes straight into the target folder.
    StoredItem fresh = draft("fresh");
    store->items().saveAndMove(fresh, outlook::olFolderOutbox);
    QVERIFY(fresh.isStored());
    QCOMPARE(store->items().find(fresh.entryId)->folder, qint16(outlook::olFolderOutbox));
}

void tst_MailStore::failedChangeLeavesItemAsItWas() {
    TestHome home;
    auto store = MailStore::open(home.file("m.pst"));
    StoredItem item = draft("original");
    store->items().save(item);
    StoredItem changed = item;
    changed.subject = QStringLiteral("changed");
    QVERIFY_THROWS_EXCEPTION(MailStoreError, store->items().saveAndMove(changed, 99));
    QCOMPARE(store->items().find(item.entryId)->subject, QStringLiteral("original"));
    QCOMPARE(store->items().find(item.entryId)->folder, qint16(outlook::olFolderDrafts));

    store->items().remove(item.entryId);
    QVERIFY_THROWS_EXCEPTION(MailStoreError, store->items().save(changed));
    QCOMPARE(store->items().count(outlook::olFolderDrafts), 0);
}

void tst_MailStore::upgradesVersionOneFile() {
    TestHome home;
    const QString path = home.file("old.pst");
    // The first released schema, with one draft in it.
    rawSql(path,
           "CREATE TABLE folders(number INTEGER PRIMARY KEY, name TEXT NOT NULL);"
           "INSERT INTO folders VALUES(3, 'Deleted Items'), (4, 'Outbox'), (5, 'Sent Items'),"
           "  (6, 'Inbox'), (16, 'Drafts');"
           "CREATE TABLE items(id INTEGER PRIMARY KEY, entry_id TEXT NOT NULL UNIQUE,"
           "  folder INTEGER NOT NULL REFERENCES folders(number), ord INTEGER NOT NULL,"
           "  subject TEXT NOT NULL DEFAULT '', html_body TEXT NOT NULL DEFAULT '',"
           "  recipients TEXT NOT NULL DEFAULT '', sender TEXT NOT NULL DEFAULT '',"
           "  created INTEGER NOT NULL, modified INTEGER NOT NULL, sent INTEGER);"
           "CREATE INDEX items_by_folder ON items(folder, ord);"
           "CREATE TABLE counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
           "INSERT INTO counters VALUES('order', 1);"
           "INSERT INTO items(entry_id, folder, ord, subject, html_body, created, modified)"
           "  VALUES('ABC', 4, 1, 'queued before the upgrade', '<p>Grüße</p>', 1, 1);"
           "INSERT INTO items(entry_id, folder, ord, subject, created, modified)"
           "  VALUES('DEF', 16, 2, 'draft without a body', 1, 1);"
           "PRAGMA application_id = 1280068930; PRAGMA user_version = 1;");
    QString error;
    auto store = MailStore::open(path, &error);
    QVERIFY2(store, qPrintable(error));
    QCOMPARE(rawNumber(path, "PRAGMA user_version"), qint64(MailStore::SchemaVersion));
    const auto due = store->nextDue(QDateTime::currentDateTime());
    QVERIFY(due);
    QCOMPARE(due->subject, QStringLiteral("queued before the upgrade"));
    QCOMPARE(due->htmlBody, QStringLiteral("<p>Grüße</p>"));
    QCOMPARE(due->attempts, 0);
    QCOMPARE(store->items().find("DEF")->htmlBody, QString());

    // Bodies live beside the items now: they follow every change and go
    // with their item.
    StoredItem edited = *store->items().find("DEF");
    edited.htmlBody = QStringLiteral("<p>written after the upgrade</p>");
    store->items().save(edited);
    store->markDelivered("ABC", true, QDateTime::currentDateTime());
    QCOMPARE(store->items().find("ABC")->htmlBody, QStringLiteral("<p>Grüße</p>"));
    QCOMPARE(store->items().find("DEF")->htmlBody, edited.htmlBody);
    store->items().remove("DEF");
    store->items().emptyFolder(outlook::olFolderSentMail);
    QCOMPARE(rawNumber(path, "SELECT count(*) FROM bodies"), qint64(0));
    QString details;
    QVERIFY2(store->integrityCheck(&details), qPrintable(details));
}

void tst_MailStore::refusesFileThatIsNoMailbox_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("text file") << "text"
                               << "is not a mailbox";
    QTest::newRow("database of another program") << "foreign"
                                                 << "is not a mailbox";
    QTest::newRow("mailbox with a damaged page") << "damaged"
                                                 << "is damaged";
    QTest::newRow("truncated mailbox") << "truncated"
                                       << "is damaged";
    QTest::newRow("mailbox of a newer release") << "newer"
                                                << "newer release";
    QTest::newRow("mailbox of a newer release, rollback journal") << "newer-rollback"
                                                                  << "newer release";
    QTest::newRow("folder") << "folder"
                            << "is not a file";
    QTest::newRow("read-only file") << "read-only file"
                                    << "filled.pst cannot be written";
    QTest::newRow("read-only folder") << "read-only folder"
                                      << "of the mailbox cannot be written";
}

void tst_MailStore::refusesFileThatIsNoMailbox() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    TestHome home;
    // The superuser writes anything, so the read-only cases open the mailbox
    // as an ordinary user id for the file system.
    bool asOrdinaryUser = false;
    QString path = home.file("odd.pst");
    if (kind == "text") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("Dear diary,\n").repeated(500));
    } else if (kind == "foreign") {
        rawSql(path, "CREATE TABLE notes(text); INSERT INTO notes VALUES('keep me');");
    } else if (kind == "damaged" || kind == "truncated") {
        path = filledMailbox(home);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        if (kind == "damaged") {
            file.seek(size / 2);
            file.write(QByteArray(4096, '\x5a'));
        } else {
            file.resize(size / 2);
        }
    } else if (kind == "newer") {
        path = filledMailbox(home, 1);
        rawSql(path, "PRAGMA user_version = 99");
    } else if (kind == "newer-rollback") {
        path = filledMailbox(home, 1);
        rawSql(path, "PRAGMA journal_mode = DELETE; PRAGMA user_version = 99");
    } else if (kind.startsWith("read-only")) {
        path = filledMailbox(home, 1);
        const auto readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        const auto enterable = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        const auto writable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        QVERIFY(QFile::setPermissions(home.path(), readable | enterable | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(path, kind == "read-only file" ? readable | QFile::WriteOwner
                                                                     : readable | writable));
        asOrdinaryUser = true;
    } else {
        QVERIFY(QDir(home.path()).mkdir("odd.pst"));
    }
    const QByteArray before = fileHash(path);
    const QStringList entriesBefore =
        QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    QString error;
    if (asOrdinaryUser && ::geteuid() == 0)
        ::setfsuid(65534);
    const bool opened = bool(MailStore::open(path, &error));
    ::setfsuid(::geteuid());
    QVERIFY(!opened);
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(fileHash(path), before);
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             entriesBefore);
    QVERIFY(!QFile::exists(path + "-wal"));
    QVERIFY(!QFile::exists(path + "-shm"));
}

void tst_MailStore::emptyFileBecomesMailbox() {
    // What a crash between creating the file and writing the schema leaves.
    TestHome home;
    const QString path = home.file("empty.pst");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QString error;
    auto store = MailStore::open(path, &error);
    QVERIFY2(store, qPrintable(error));
    QCOMPARE(store->items().folders().size(), 5);
}

void tst_MailStore::fullDiskLeavesNoMailboxBehind_data() {
    QTest::addColumn<bool>("emptyFileThere"); // made by someone else, kept
    QTest::newRow("created by the program") << false;
    // An empty file stays, but not the log and index SQLite makes beside it.
    QTest::newRow("an empty file already there") << true;
}

void tst_MailStore::fullDiskLeavesNoMailboxBehind() {
    QFETCH(bool, emptyFileThere);
    // A real file system of three pages: room for the file and its folder,
    // not for the mailbox's first transaction.
    QTemporaryDir disk;
    if (::mount("tmpfs", QFile::encodeName(disk.path()).constData(), "tmpfs", 0, "size=12k") != 0)
        QSKIP("Needs the right to mount a small file system (run as root).");
    const auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(disk.path()).constData()); });
    const QString path = disk.path() + "/letterloom/mailbox.pst";
    if (emptyFileThere) {
        QVERIFY(QDir(disk.path()).mkdir("letterloom"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QString error;
    QVERIFY(!MailStore::open(path, &error));
    QVERIFY2(error.contains(path), qPrintable(error));
    const QString left = emptyFileThere ? disk.path() + "/letterloom" : disk.path();
    QCOMPARE(QDir(left).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             emptyFileThere ? QStringList{"mailbox.pst"} : QStringList());
}

void tst_MailStore::emptyDeletedItemsAndCompactShrinksFile() {
    TestHome home;
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    StoredItem kept = draft("kept");
    store->items().save(kept);
    for (int i = 0; i < 100; ++i) {
        StoredItem item = draft(QString(20000, QLatin1Char('d')), outlook::olFolderDeletedItems);
        store->items().save(item);
    }
    store->compact();
    const qint64 full = QFileInfo(path).size();
    QCOMPARE(store->items().emptyFolder(outlook::olFolderDeletedItems), 100);
    QCOMPARE(store->items().count(outlook::olFolderDeletedItems), 0);
    QCOMPARE(QFileInfo(path).size(), full); // deleting alone gives nothing back
    store->compact();
    QVERIFY2(QFileInfo(path).size() < full / 10,
             qPrintable(QStringLiteral("%1 -> %2").arg(full).arg(QFileInfo(path).size())));
    QCOMPARE(store->items().find(kept.entryId)->subject, QStringLiteral("kept"));
    QVERIFY(store->integrityCheck());
}

void tst_MailStore::deliveryStateOfOutbox() {
    TestHome home;
    auto store = MailStore::open(home.file("m.pst"));
    QList<StoredItem> queued;
    for (const char* subject : {"one", "two", "three", "four"}) {
        StoredItem item = draft(subject);
        store->items().saveAndMove(item, outlook::olFolderOutbox);
        queued.append(item);
    }
    const QDateTime now = QDateTime::currentDateTime();
    QCOMPARE(store->nextDue(now)->entryId, queued[0].entryId);

    // A deferred item steps aside until its time comes.
    store->markDeferred(queued[0].entryId, "421 try later", now, now.addSecs(60));
    QCOMPARE(store->nextDue(now)->entryId, queued[1].entryId);
    QCOMPARE(store->nextDue(now.addSecs(61))->entryId, queued[0].entryId);
    QCOMPARE(*store->earliestRetry(now), now.addSecs(60));
    auto state = store->items().outboxState();
    QCOMPARE(state.waiting, 4);
    QCOMPARE(state.lastError, QStringLiteral("421 try later"));

    store->markDelivered(queued[1].entryId, true, now);
    store->markDelivered(queued[2].entryId, false, now);
    StoredItem report;
    report.subject = QStringLiteral("Undeliverable: four");
    store->markUndeliverable(queued[3].entryId, "550 no such user", now, report);

    QCOMPARE(store->items().count(outlook::olFolderOutbox), 1);
    const QList<StoredItem> sent = store->items().inFolder(outlook::olFolderSentMail);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].subject, QStringLiteral("two"));
    QCOMPARE(sent[0].sent, now);
    QCOMPARE(sent[1].lastError, QStringLiteral("550 no such user"));
    QVERIFY(!store->items().find(queued[2].entryId));
    QCOMPARE(store->items().itemAt(outlook::olFolderInbox, 0)->subject,
             QStringLiteral("Undeliverable: four"));

    // Back from Sent Items into the Outbox: a clean delivery state.
    StoredItem again = *store->items().find(queued[3].entryId);
    store->items().saveAndMove(again, outlook::olFolderOutbox);
    QCOMPARE(store->items().find(again.entryId)->lastError, QString());
}

// Outcomes filed in one transaction: a filing that fails is undone alone,
// and when the group fails nothing of it is kept.
void tst_MailStore::outcomesFiledTogether() {
    TestHome home;
    const QString path = home.file("m.pst");
    auto store = MailStore::open(path);
    auto windows = MailStore::open(path);
    QList<StoredItem> queued;
    for (const char* subject : {"one", "two", "three"}) {
        StoredItem item = draft(subject);
        store->items().saveAndMove(item, outlook::olFolderOutbox);
        queued.append(item);
    }
    const QDateTime now = QDateTime::currentDateTime();
    bool goneFailed = false;
    store->fileTogether([&] {
        store->markDelivered(queued[0].entryId, true, now, "250 OK");
        try {
            store->markDelivered(QStringLiteral("no-such-item"), true, now);
        } catch (const MailStoreError&) {
            goneFailed = true;
        }
        store->markDeferred(queued[1].entryId, "421 try later", now, now.addSecs(60));
        // Nothing is seen from another connection before the commit.
        QCOMPARE(windows->items().count(outlook::olFolderSentMail), 0);
    });
    QVERIFY(goneFailed);
    QCOMPARE(windows->items().inFolder(outlook::olFolderSentMail).value(0).subject,
             QStringLiteral("one"));
    QCOMPARE(windows->items().find(queued[1].entryId)->lastError, QStringLiteral("421 try later"));

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store->fileTogether([&] {
        store->markDelivered(queued[2].entryId, false, now);
        throw std::runtime_error("the group ends here");
    }));
    QCOMPARE(windows->items().count(outlook::olFolderOutbox), 2);
    QVERIFY(windows->items().find(queued[2].entryId));
    // The connection goes on as before.
    store->markDelivered(queued[2].entryId, false, now);
    QVERIFY(!windows->items().find(queued[2].entryId));
}

void tst_MailStore::secondConnectionSeesChanges() {
    TestHome home;
    const QString path = home.file("m.pst");
    auto windows = MailStore::open(path);
    auto worker = MailStore::open(path);
    StoredItem item = draft("queued");
    windows->items().saveAndMove(item, outlook::olFolderOutbox);
    QCOMPARE(worker->nextDue(QDateTime::currentDateTime())->entryId, item.entryId);
    worker->markDelivered(item.entryId, true, QDateTime::currentDateTime());
    QCOMPARE(windows->items().count(outlook::olFolderSentMail), 1);

    // Statements are kept for reuse: a read that stopped at its first row
    // must not hold an old view of the mailbox for the next read.
    for (int round = 0; round < 3; ++round) {
        StoredItem next = draft(QStringLiteral("round %1").arg(round));
        worker->items().saveAndMove(next, outlook::olFolderOutbox);
        QCOMPARE(windows->items().find(next.entryId)->subject, next.subject);
        QCOMPARE(windows->items().itemAt(outlook::olFolderOutbox, 0)->entryId, next.entryId);
        worker->markDelivered(next.entryId, false, QDateTime::currentDateTime());
        QVERIFY(!windows->items().find(next.entryId));
        QCOMPARE(windows->items().count(outlook::olFolderOutbox), 0);
    }
}

void tst_MailStore::otherProgramLeavesTheLogInPlace_data() {
    QTest::addColumn<QString>("sql");
    QTest::newRow("a look at the Outbox") << "SELECT count(*) FROM items WHERE folder = 4";
    QTest::newRow("a write lock taken and given up")
        << "BEGIN IMMEDIATE; SELECT count(*) FROM items; ROLLBACK";
}

// Another program that opens and closes the mailbox while the program's
// connections are open finds it in use: it leaves the log and its index in
// place, and sees what the program writes afterwards.
void tst_MailStore::otherProgramLeavesTheLogInPlace() {
    QFETCH(QString, sql);
    TestHome home;
    const QString path = home.file("m.pst");
    // One connection per thread, as the windows and the delivery have them.
    auto window = MailStore::open(path);
    auto delivery = MailStore::open(path);
    QVERIFY(window && delivery);
    StoredItem before = draft("before");
    window->items().save(before);

    QVERIFY(!sqliteTool(path, sql).startsWith("failed"));
    QVERIFY(QFile::exists(path + "-wal"));
    QVERIFY(QFile::exists(path + "-shm"));

    StoredItem after = draft("after");
    delivery->items().save(after);
    QCOMPARE(sqliteTool(path, "SELECT subject FROM items ORDER BY subject"),
             QStringLiteral("after\nbefore"));
    window.reset();
    delivery.reset();
    auto again = MailStore::open(path);
    QVERIFY(again->items().find(before.entryId));
    QVERIFY(again->items().find(after.entryId));
}

QTEST_GUILESS_MAIN(tst_MailStore)
#include "tst_MailStore.moc"
