#include "address/RecipientRule.h"
#include "letter/Outlook.h"
#include "platform/component/CreateObject.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/automation/MailDisplay.h"
#include "platform/mail/store/MailStore.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace outlook;

namespace {

std::shared_ptr<Application> createMail() {
    return CreateObjectAs<Application>("Outlook.Application");
}

std::shared_ptr<MAPIFolder> folder(Application& app, qint16 number) {
    return app.GetNamespace("MAPI")->GetDefaultFolder(number);
}

std::shared_ptr<MailItem> newDraft(Application& app, const QString& subject) {
    auto item = folder(app, olFolderDrafts)->Items()->Add();
    item->setSubject(subject);
    item->setHTMLBody("<p>Hello [Name]</p>");
    item->Save();
    return item;
}

} // namespace

class tst_OutlookComponent : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { RegisterMailComponent(); }
    void createsMailboxAndAnswersAsRelease9();
    void unknownFolderNamespaceOrIdFails();
    void draftsListedInStableOrder();
    void copyIsSeparateAndStoredWhenNeeded();
    void copyTrustsOnlyTheImagesOfItsDraft();
    void sendChecksRecipientLine_data();
    void sendChecksRecipientLine();
    void sendChecksCopyAndReplyLines_data();
    void sendChecksCopyAndReplyLines();
    void moveToDeletedItemsKeepsChanges();
    void mailboxIsNotAttached();
    void displayGoesToHooks();
    void creationsShareOneMailbox();
    void damagedMailboxFailsCreation();
};

void tst_OutlookComponent::createsMailboxAndAnswersAsRelease9() {
    TestHome home;
    auto app = createMail();
    QVERIFY(app);
    QVERIFY(app->Version().startsWith("9.0"));
    QVERIFY(QFile::exists(MailStore::defaultPath()));
    QVERIFY(app->GetNamespace("mapi"));
    QCOMPARE(folder(*app, olFolderInbox)->Items()->Count(), 0);
}

void tst_OutlookComponent::unknownFolderNamespaceOrIdFails() {
    TestHome home;
    auto app = createMail();
    QVERIFY_THROWS_EXCEPTION(Error, app->GetNamespace("LDAP"));
    auto ns = app->GetNamespace("MAPI");
    for (qint16 number : {3, 4, 5, 6, 16})
        QVERIFY(ns->GetDefaultFolder(number));
    QVERIFY_THROWS_EXCEPTION(Error, ns->GetDefaultFolder(7));
    QVERIFY_THROWS_EXCEPTION(Error, ns->GetItemFromID("0123456789ABCDEF0123456789ABCDEF"));
    QVERIFY_THROWS_EXCEPTION(Error, ns->GetItemFromID(""));
    QVERIFY_THROWS_EXCEPTION(Error, folder(*app, olFolderDrafts)->Items()->Item(1));
}

void tst_OutlookComponent::draftsListedInStableOrder() {
    TestHome home;
    auto app = createMail();
    QStringList ids;
    for (const char* subject : {"first", "second", "third"})
        ids << newDraft(*app, subject)->EntryID();
    auto items = folder(*app, olFolderDrafts)->Items();
    QCOMPARE(items->Count(), 3);
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(items->Item(i)->EntryID(), ids[i - 1]);
    QCOMPARE(items->Item(2)->Subject(), QStringLiteral("second"));
    QVERIFY_THROWS_EXCEPTION(Error, items->Item(4));
    QVERIFY_THROWS_EXCEPTION(Error, items->Item(0));

    auto found = app->GetNamespace("MAPI")->GetItemFromID(ids[2]);
    QCOMPARE(found->Subject(), QStringLiteral("third"));
    QCOMPARE(found->HTMLBody(), QStringLiteral("<p>Hello [Name]</p>"));

    // A new item that was never saved is not in the folder.
    folder(*app, olFolderDrafts)->Items()->Add()->setSubject("unsaved");
    QCOMPARE(items->Count(), 3);
}

void tst_OutlookComponent::copyIsSeparateAndStoredWhenNeeded() {
    TestHome home;
    auto app = createMail();
    auto original = newDraft(*app, "Offer for [Name]");
    auto copy = original->Copy();
    copy->setSubject("Offer for Ann");
    QCOMPARE(original->Subject(), QStringLiteral("Offer for [Name]"));
    QCOMPARE(copy->HTMLBody(), original->HTMLBody());

    const QString copyId = copy->EntryID();
    QVERIFY(copyId != original->EntryID());
    auto ns = app->GetNamespace("MAPI");
    QCOMPARE(ns->GetItemFromID(copyId)->Subject(), QStringLiteral("Offer for Ann"));
    QCOMPARE(ns->GetItemFromID(original->EntryID())->Subject(), QStringLiteral("Offer for [Name]"));
}

// Values merged into a copy come from outside: a local image they name is
// not taken into the mail, only those the draft itself shows.
void tst_OutlookComponent::copyTrustsOnlyTheImagesOfItsDraft() {
    TestHome home;
    const QByteArray png =
        QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwA"
                               "EhQGAhKmMIQAAAABJRU5ErkJggg==");
    const QString logo = home.writeFile("logo.png", png);
    const QString other = home.writeFile("other.png", png + "other");
    auto app = createMail();
    auto draft = newDraft(*app, "template");
    draft->setHTMLBody(QStringLiteral("<img src=\"%1\"><p>[Value]</p>").arg(logo));
    draft->Save();
    auto copy = draft->Copy();
    copy->setTo("ann@example.org");
    copy->setHTMLBody(QString(copy->HTMLBody())
                          .replace("[Value]", QStringLiteral("<img src=\"%1\">").arg(other)));
    copy->Send();
    auto store = MailStore::open(MailStore::defaultPath());
    const StoredItem queued = *store->items().itemAt(outlook::olFolderOutbox, 0);
    QCOMPARE(queued.inlineImages.size(), 1);
    QCOMPARE(queued.inlineImages[0].inlineSource, logo);
}

void tst_OutlookComponent::sendChecksRecipientLine_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain address") << "ann@example.org" << true;
    QTest::newRow("name and address") << "Ann Smith <ann@example.org>" << true;
    QTest::newRow("quoted name with comma") << "\"Smith, Ann\" <ann@example.org>" << true;
    QTest::newRow("two, semicolon") << "ann@example.org; bob@example.org;" << true;
    // A domain beyond ASCII goes out in its IDNA form, a local part beyond
    // ASCII with SMTPUTF8; what neither can carry is refused here, so a
    // sendout counts it as skipped, not sent.
    QTest::newRow("unicode domain") << "ann@exämple.org" << true;
    QTest::newRow("unicode local part") << "änn@example.org" << true;
    QTest::newRow("unicode both") << "Änne <änn@exämple.org>" << true;
    QTest::newRow("domain IDNA refuses") << "ann@\u2603.org" << false;
    QTest::newRow("no-break space") << "ann\u00a0smith@example.org" << false;
    QTest::newRow("zero-width space in local part") << "ann\u200bsmith@example.org" << false;
    QTest::newRow("plus and apostrophe") << "o'neil+news@example.org" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks only") << "  ; " << false;
    QTest::newRow("no at sign") << "ann.example.org" << false;
    QTest::newRow("no domain") << "ann@" << false;
    QTest::newRow("space in address") << "ann smith@example.org" << false;
    QTest::newRow("empty domain label") << "ann@example..org" << false;
    QTest::newRow("line break adds header") << "ann@example.org\r\nBcc: eve@example.org" << false;
    QTest::newRow("bare line feed") << "ann@example.org\nX: y" << false;
    QTest::newRow("line break in name") << "Ann\r\n <ann@example.org>" << false;
    QTest::newRow("one good one bad") << "ann@example.org, bob" << false;
    QTest::newRow("unclosed bracket") << "Ann <ann@example.org" << false;
}

void tst_OutlookComponent::sendChecksRecipientLine() {
    QFETCH(QString, to);
    QFETCH(bool, accepted);
    TestHome home;
    auto app = createMail();
    auto draft = newDraft(*app, "template");
    auto copy = draft->Copy();
    copy->setTo(to);
    copy->setSubject("merged");
    if (accepted) {
        copy->Send();
    } else {
        QVERIFY_THROWS_EXCEPTION(Error, copy->Send());
    }
    auto outbox = folder(*app, olFolderOutbox)->Items();
    QCOMPARE(outbox->Count(), accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(outbox->Item(1)->Subject(), QStringLiteral("merged"));
        // The same mailboxes, kept as a list rather than the line typed.
        QCOMPARE(RecipientRule::read(outbox->Item(1)->To()), RecipientRule::read(to));
    }
    // The draft itself never moves.
    QCOMPARE(folder(*app, olFolderDrafts)->Items()->Count(), 1);
}

// Copies and blind copies are recipients too, and the reply address is a
// header: each line is optional, but what it holds must be usable.
void tst_OutlookComponent::sendChecksCopyAndReplyLines_data() {
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QString>("bcc");
    QTest::addColumn<QString>("replyTo");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("none") << ""
                          << ""
                          << "" << true;
    QTest::newRow("all set") << "Carl <carl@example.org>; dora@example.org"
                             << "manager@example.org"
                             << "desk@example.org" << true;
    QTest::newRow("blanks only") << " "
                                 << ""
                                 << "" << true;
    QTest::newRow("copy without domain") << "carl@"
                                         << ""
                                         << "" << false;
    QTest::newRow("blind copy with header") << ""
                                            << "x@example.org\r\nX-A: b"
                                            << "" << false;
    QTest::newRow("reply address no address") << ""
                                              << ""
                                              << "desk" << false;
}

void tst_OutlookComponent::sendChecksCopyAndReplyLines() {
    QFETCH(QString, cc);
    QFETCH(QString, bcc);
    QFETCH(QString, replyTo);
    QFETCH(bool, accepted);
    TestHome home;
    auto app = createMail();
    auto copy = newDraft(*app, "template")->Copy();
    copy->setTo("ann@example.org");
    copy->setCC(cc);
    copy->setBCC(bcc);
    copy->setReplyTo(replyTo);
    if (accepted)
        copy->Send();
    else
        QVERIFY_THROWS_EXCEPTION(Error, copy->Send());
    auto outbox = folder(*app, olFolderOutbox)->Items();
    QCOMPARE(outbox->Count(), accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(RecipientRule::read(outbox->Item(1)->CC()), RecipientRule::read(cc));
        QCOMPARE(RecipientRule::read(outbox->Item(1)->BCC()), RecipientRule::read(bcc));
        QCOMPARE(RecipientRule::read(outbox->Item(1)->ReplyTo()), RecipientRule::read(replyTo));
    }
}

void tst_OutlookComponent::moveToDeletedItemsKeepsChanges() {
    TestHome home;
    auto app = createMail();
    auto draft = newDraft(*app, "Hello [Name]");
    auto copy = draft->Copy();
    copy->setSubject("Hello Ann");
    auto moved = copy->Move(*folder(*app, olFolderDeletedItems));
    auto deleted = folder(*app, olFolderDeletedItems)->Items();
    QCOMPARE(deleted->Count(), 1);
    QCOMPARE(deleted->Item(1)->Subject(), QStringLiteral("Hello Ann"));
    QCOMPARE(deleted->Item(1)->EntryID(), moved->EntryID());
    QCOMPARE(folder(*app, olFolderDrafts)->Items()->Count(), 1);
}

// The mailbox the program has open, or a file of its log, is refused as an
// attachment before anything opens it.
void tst_OutlookComponent::mailboxIsNotAttached() {
    TestHome home;
    auto app = createMail();
    auto draft = newDraft(*app, "with files");
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString path = MailStore::defaultPath() + suffix;
        QVERIFY(QFile::exists(path));
        try {
            draft->AddAttachment(path);
            QFAIL(qPrintable("Attached " + path));
        } catch (const Error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("belongs to the mailbox"), e.what());
        }
    }
    QCOMPARE(draft->Attachments(), QStringList());
}

void tst_OutlookComponent::displayGoesToHooks() {
    TestHome home;
    auto app = createMail();
    auto draft = newDraft(*app, "Hello");
    QList<bool> modes;
    {
        MailDisplay::ItemOverride hook([&](MailItem& item, bool modal) {
            modes << modal;
            item.setSubject("edited in the window");
            item.Save();
        });
        draft->Display(true);
        draft->Display();
    }
    QCOMPARE(modes, (QList<bool>{true, false}));
    QCOMPARE(app->GetNamespace("MAPI")->GetItemFromID(draft->EntryID())->Subject(),
             QStringLiteral("edited in the window"));

    QList<qint16> folders;
    MailDisplay::FolderOverride folderHook([&](qint16 number) { folders << number; });
    folder(*app, olFolderInbox)->Display();
    QCOMPARE(folders, QList<qint16>{olFolderInbox});

    MailDisplay::FolderOverride failing([](qint16) { throw Error("cannot show"); });
    QVERIFY_THROWS_EXCEPTION(Error, folder(*app, olFolderInbox)->Display());
}

void tst_OutlookComponent::creationsShareOneMailbox() {
    TestHome home;
    auto first = createMail();
    auto second = createMail();
    newDraft(*first, "shared");
    QCOMPARE(folder(*second, olFolderDrafts)->Items()->Count(), 1);
}

void tst_OutlookComponent::damagedMailboxFailsCreation() {
    TestHome home;
    const QString path = MailStore::defaultPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is a letter, not a mailbox");
    file.close();
    QVERIFY(!createMail());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("this is a letter, not a mailbox"));
}

QTEST_MAIN(tst_OutlookComponent)
#include "tst_OutlookComponent.moc"
