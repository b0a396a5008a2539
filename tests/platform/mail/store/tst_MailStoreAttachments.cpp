#include "address/RecipientRule.h"
#include "letter/Outlook.h"
#include "platform/mail/store/MailStore.h"

#include "RawSql.h"
#include "SqliteTool.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

LetterFile fileAttachment(const QString& path) {
    LetterFile attachment;
    attachment.fileName = path.section(QLatin1Char('/'), -1);
    attachment.path = path;
    return attachment;
}

StoredItem letter(const QString& subject) {
    StoredItem item;
    item.folder = outlook::olFolderDrafts;
    item.subject = subject;
    item.htmlBody = QStringLiteral("<p>%1</p>").arg(subject);
    item.to = RecipientRule::read(QStringLiteral("ann@example.org"));
    return item;
}

QByteArray storedContent(MailStore& store, const QString& hash) {
    QByteArray content;
    store.readContent(hash, [&](QByteArrayView piece) { content.append(piece); });
    return content;
}

} // namespace

// Attachments and copy addresses in the mailbox: content taken in when an
// item is stored, kept once however many items use it, and released with
// the last of them.
class tst_MailStoreAttachments : public QObject {
    Q_OBJECT

private slots:
    void addressesAndAttachmentsSurviveReopening();
    void sameContentIsStoredOnceAndFreedWithLastItem();
    void fileChangedAfterQueueingLeavesMailAsQueued();
    void unusableFilesAreRefused_data();
    void unusableFilesAreRefused();
    void localImagesAreTakenWhenQueued();
    void upgradesVersionFourMailbox();
};

void tst_MailStoreAttachments::addressesAndAttachmentsSurviveReopening() {
    TestHome home;
    const QByteArray invoice = randomBytes(200 * 1024 + 7); // not a whole number of pieces
    const QString invoicePath = home.writeFile("Rechnung März.pdf", "%PDF-1.4\n" + invoice);
    const QString emptyPath = home.writeFile("empty.txt", QByteArray());
    QVERIFY(!invoicePath.isEmpty() && !emptyPath.isEmpty());
    // A symbolic link is followed; the attachment keeps the link's name.
    QCOMPARE(::symlink(QFile::encodeName(invoicePath).constData(),
                       QFile::encodeName(home.file("link.pdf")).constData()),
             0);

    QString entryId;
    {
        auto store = MailStore::open(home.file("mailbox.pst"));
        StoredItem item = letter("with files");
        item.cc = RecipientRule::read(QStringLiteral("cc@example.org"));
        item.bcc = RecipientRule::read(QStringLiteral("hidden@example.org"));
        item.replyTo = RecipientRule::read(QStringLiteral("desk@example.org"));
        item.attachments = {fileAttachment(invoicePath), fileAttachment(emptyPath),
                            fileAttachment(home.file("link.pdf"))};
        store->items().saveAndMove(item, outlook::olFolderOutbox);
        entryId = item.entryId;
        for (const LetterFile& attachment : item.attachments)
            QVERIFY(attachment.path.isEmpty());
    }
    auto store = MailStore::open(home.file("mailbox.pst"));
    const StoredItem item = *store->items().find(entryId);
    QCOMPARE(toLine(item.cc), QStringLiteral("cc@example.org"));
    QCOMPARE(toLine(item.bcc), QStringLiteral("hidden@example.org"));
    QCOMPARE(toLine(item.replyTo), QStringLiteral("desk@example.org"));
    QCOMPARE(item.attachments.size(), 3);
    QCOMPARE(item.attachments[0].fileName, QStringLiteral("Rechnung März.pdf"));
    QCOMPARE(item.attachments[0].mimeType, QStringLiteral("application/pdf"));
    QCOMPARE(item.attachments[0].size, invoice.size() + 9);
    QCOMPARE(storedContent(*store, item.attachments[0].contentHash), "%PDF-1.4\n" + invoice);
    QCOMPARE(item.attachments[1].size, 0);
    QCOMPARE(storedContent(*store, item.attachments[1].contentHash), QByteArray());
    QCOMPARE(item.attachments[2].fileName, QStringLiteral("link.pdf"));
    QCOMPARE(item.attachments[2].contentHash, item.attachments[0].contentHash);
    QCOMPARE(rawNumber(store->path(), "SELECT count(*) FROM contents"), qint64(2));
}

void tst_MailStoreAttachments::sameContentIsStoredOnceAndFreedWithLastItem() {
    TestHome home;
    const QString brochure = home.writeFile("brochure.pdf", randomBytes(2 * 1024 * 1024));
    auto store = MailStore::open(home.file("mailbox.pst"));
    QList<StoredItem> items;
    for (int i = 0; i < 3; ++i) {
        StoredItem item = letter(QStringLiteral("mail %1").arg(i));
        item.attachments = {fileAttachment(brochure)};
        store->items().saveAndMove(item, outlook::olFolderOutbox);
        items.append(item);
    }
    // A copy of a stored item uses the stored content, not the file.
    QVERIFY(QFile::remove(brochure));
    StoredItem copy = items[0];
    copy.entryId.clear();
    copy.folder = outlook::olFolderDrafts;
    store->items().save(copy);
    QCOMPARE(rawNumber(store->path(), "SELECT count(*) FROM contents"), qint64(1));
    QCOMPARE(rawNumber(store->path(), "SELECT count(*) FROM attachments"), qint64(4));

    // Saving an item again keeps its content, though the file is gone.
    copy.subject = QStringLiteral("saved again");
    store->items().save(copy);
    QCOMPARE(store->items().find(copy.entryId)->attachments.size(), 1);

    store->items().remove(items[0].entryId);
    store->markDelivered(items[1].entryId, false, QDateTime::currentDateTime());
    QCOMPARE(rawNumber(store->path(), "SELECT count(*) FROM contents"), qint64(1));
    store->items().emptyFolder(outlook::olFolderOutbox);
    QCOMPARE(rawNumber(store->path(), "SELECT count(*) FROM contents"), qint64(1));
    // An attachment removed from the last item that used the content frees it.
    copy.attachments.clear();
    store->items().save(copy);
    QCOMPARE(rawNumber(store->path(), "SELECT count(*) FROM contents"), qint64(0));
    QCOMPARE(rawNumber(store->path(), "SELECT count(*) FROM attachments"), qint64(0));
    const qint64 before = QFileInfo(store->path()).size();
    store->compact();
    QVERIFY(QFileInfo(store->path()).size() < before);
}

void tst_MailStoreAttachments::fileChangedAfterQueueingLeavesMailAsQueued() {
    TestHome home;
    const QString path = home.writeFile("ticket.txt", "seat 12A");
    auto store = MailStore::open(home.file("mailbox.pst"));
    StoredItem item = letter("ticket");
    item.attachments = {fileAttachment(path)};
    store->items().saveAndMove(item, outlook::olFolderOutbox);
    QVERIFY(!home.writeFile("ticket.txt", "seat 99Z").isEmpty());
    const StoredItem queued = *store->nextDue(QDateTime::currentDateTime().addSecs(1));
    QCOMPARE(storedContent(*store, queued.attachments[0].contentHash), QByteArray("seat 12A"));
}

void tst_MailStoreAttachments::unusableFilesAreRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing"
                             << "does not exist";
    QTest::newRow("folder") << "folder"
                            << "is a folder";
    QTest::newRow("pipe") << "fifo"
                          << "is not an ordinary file";
    QTest::newRow("device") << "device"
                            << "is not an ordinary file";
    QTest::newRow("link to nothing") << "dangling link"
                                     << "does not exist";
    QTest::newRow("too many files") << "many"
                                    << "at most 100 can go";
    QTest::newRow("2 GB file") << "huge"
                               << "at most 50";
    // Never opened: closing it again would drop the connections' locks.
    QTest::newRow("the mailbox itself") << "mailbox"
                                        << "belongs to the mailbox the program has open";
    QTest::newRow("the mailbox's log index") << "mailbox-shm"
                                             << "belongs to the mailbox the program has open";
    QTest::newRow("a link to the mailbox") << "mailbox link"
                                           << "belongs to the mailbox the program has open";
}

void tst_MailStoreAttachments::unusableFilesAreRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    TestHome home;
    auto store = MailStore::open(home.file("mailbox.pst"));
    store->setAttachmentLimits(100, qint64(50) * 1024 * 1024);
    StoredItem item = letter("refused");
    QString path = home.file("thing");
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == "fifo") {
        // Opening a pipe for reading would wait for a writer for ever.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "device") {
        path = QStringLiteral("/dev/zero");
    } else if (kind == "dangling link") {
        QCOMPARE(::symlink("/nonexistent/target", QFile::encodeName(path).constData()), 0);
    } else if (kind == "huge") {
        // Sparse: refused by its size, never read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(2) * 1024 * 1024 * 1024));
    } else if (kind == "mailbox") {
        path = store->path();
    } else if (kind == "mailbox-shm") {
        path = store->path() + "-shm";
    } else if (kind == "mailbox link") {
        QCOMPARE(::symlink(QFile::encodeName(store->path()).constData(),
                           QFile::encodeName(path).constData()),
                 0);
    } else if (kind == "many") {
        QVERIFY(!home.writeFile("thing", "x").isEmpty());
        for (int i = 0; i < 100; ++i)
            item.attachments << fileAttachment(path);
    }
    item.attachments << fileAttachment(path);

    try {
        store->items().saveAndMove(item, outlook::olFolderOutbox);
        QFAIL("The item was stored.");
    } catch (const MailStoreError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        QCOMPARE(e.cause(), MailStoreError::Cause::Refused);
    }
    QVERIFY(!item.isStored());
    QCOMPARE(store->items().count(outlook::olFolderOutbox), 0);
    QCOMPARE(rawNumber(store->path(), "SELECT count(*) FROM contents"), qint64(0));
    // The mailbox is still in use for another program, which leaves its log alone.
    QVERIFY(!sqliteTool(store->path(), "SELECT count(*) FROM items").startsWith("failed"));
    QVERIFY(QFile::exists(store->path() + "-wal"));
    QVERIFY(QFile::exists(store->path() + "-shm"));
}

void tst_MailStoreAttachments::localImagesAreTakenWhenQueued() {
    TestHome home;
    const QByteArray png =
        QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwA"
                               "EhQGAhKmMIQAAAABJRU5ErkJggg==");
    const QString logo = home.writeFile("logo one.png", png);
    auto store = MailStore::open(home.file("mailbox.pst"));
    StoredItem item = letter("logo");
    item.htmlBody = QStringLiteral("<img src=\"%1\"><img src='file://%2'>"
                                   "<img src=\"https://example.org/remote.png\"><img src=\"%1\">")
                        .arg(logo, QString(logo).replace(' ', "%20"));
    // A draft keeps pointing at the file; only queueing takes it in.
    store->items().save(item);
    QVERIFY(store->items().find(item.entryId)->inlineImages.isEmpty());
    store->items().saveAndMove(item, outlook::olFolderOutbox);
    const StoredItem queued = *store->items().find(item.entryId);
    QCOMPARE(queued.inlineImages.size(), 2);
    QCOMPARE(queued.inlineImages[0].inlineSource, logo);
    QCOMPARE(queued.inlineImages[0].mimeType, QStringLiteral("image/png"));
    QCOMPARE(queued.inlineImages[1].contentHash, queued.inlineImages[0].contentHash);
    QCOMPARE(storedContent(*store, queued.inlineImages[0].contentHash), png);
    QVERIFY(queued.attachments.isEmpty());

    StoredItem missing = letter("missing logo");
    missing.htmlBody = QStringLiteral("<img src=\"%1\">").arg(home.file("gone.png"));
    QVERIFY_THROWS_EXCEPTION(MailStoreError,
                             store->items().saveAndMove(missing, outlook::olFolderOutbox));
    StoredItem notAnImage = letter("disguised");
    notAnImage.htmlBody =
        QStringLiteral("<img src=\"%1\">").arg(home.writeFile("key.png", "-----BEGIN KEY-----"));
    QVERIFY_THROWS_EXCEPTION(MailStoreError,
                             store->items().saveAndMove(notAnImage, outlook::olFolderOutbox));

    // A copy trusts only the images of its draft: a path merged in from a
    // row's value is never read, and stays in the HTML as written.
    const QString merged = home.writeFile("private.png", png + "private");
    StoredItem copy = letter("copy");
    copy.htmlBody = QStringLiteral("<img src=\"%1\"><img src=\"%2\">").arg(logo, merged);
    copy.trustedImageSources = QSet<QString>{logo};
    store->items().saveAndMove(copy, outlook::olFolderOutbox);
    const StoredItem queuedCopy = *store->items().find(copy.entryId);
    QCOMPARE(queuedCopy.inlineImages.size(), 1);
    QCOMPARE(queuedCopy.inlineImages[0].inlineSource, logo);
    QVERIFY(queuedCopy.htmlBody.contains(merged));
}

void tst_MailStoreAttachments::upgradesVersionFourMailbox() {
    TestHome home;
    const QString path = home.file("four.pst");
    // Today's mailbox taken back to version 4, with a queued mail in it.
    {
        auto store = MailStore::open(path);
        StoredItem item = letter("queued before the upgrade");
        store->items().saveAndMove(item, outlook::olFolderOutbox);
    }
    rawSql(path,
           "DROP TABLE deliveries; ALTER TABLE sendouts DROP COLUMN start_at;"
           "DROP TABLE do_not_mail; DROP TABLE mailbox_keys;"
           "ALTER TABLE items DROP COLUMN unsubscribe; ALTER TABLE sendouts DROP COLUMN sender;"
           "ALTER TABLE sendout_rows DROP COLUMN note;"
           "DROP TABLE sent_copies; DROP TABLE imap_folders;"
           "DROP INDEX sendout_rows_by_message_id;"
           "DROP TRIGGER attachments_release_content; DROP TRIGGER items_take_attachments;"
           "DROP TABLE attachments; DROP TABLE contents;"
           "ALTER TABLE items ADD COLUMN recipients TEXT NOT NULL DEFAULT '';"
           "UPDATE items SET recipients = 'ann@example.org';"
           "ALTER TABLE items DROP COLUMN to_list; ALTER TABLE items DROP COLUMN cc_list;"
           "ALTER TABLE items DROP COLUMN bcc_list;"
           "ALTER TABLE items DROP COLUMN reply_to_list; PRAGMA user_version = 4;");
    QCOMPARE(rawNumber(path, "PRAGMA user_version"), qint64(4));

    const QString file = home.writeFile("after.txt", "attached after the upgrade");
    QString error;
    auto store = MailStore::open(path, &error);
    QVERIFY2(store, qPrintable(error));
    QCOMPARE(rawNumber(path, "PRAGMA user_version"), qint64(MailStore::SchemaVersion));
    StoredItem queued = *store->items().itemAt(outlook::olFolderOutbox, 0);
    QCOMPARE(queued.subject, QStringLiteral("queued before the upgrade"));
    QVERIFY(queued.cc.isEmpty() && queued.attachments.isEmpty());
    QCOMPARE(toLine(queued.to), QStringLiteral("ann@example.org"));
    queued.attachments = {fileAttachment(file)};
    queued.cc = RecipientRule::read(QStringLiteral("cc@example.org"));
    store->items().save(queued);
    QCOMPARE(store->items().find(queued.entryId)->attachments.size(), 1);
    QCOMPARE(toLine(store->items().find(queued.entryId)->cc), QStringLiteral("cc@example.org"));
    QString details;
    QVERIFY2(store->integrityCheck(&details), qPrintable(details));
}

QTEST_GUILESS_MAIN(tst_MailStoreAttachments)
#include "tst_MailStoreAttachments.moc"
