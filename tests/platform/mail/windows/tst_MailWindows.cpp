#include "letter/Outlook.h"
#include "letter/SampleDisplay.h"
#include "platform/component/CreateObject.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/automation/MailProfile.h"
#include "platform/mail/automation/MailSession.h"
#include "platform/mail/automation/OutlookApplication.h"
#include "platform/mail/automation/OutlookMailItem.h"
#include "platform/mail/delivery/PasswordSource.h"
#include "platform/mail/imap/ImapSession.h"
#include "platform/mail/imap/ImapWorker.h"
#include "platform/mail/store/MailStore.h"
#include "platform/mail/windows/MailItemWindow.h"
#include "platform/mail/windows/MailWindow.h"
#include "platform/mail/windows/OutboxRun.h"

#include "platform/mail/delivery/AccessTokens.h"
#include "platform/mail/signin/OAuthSignIn.h"

#include "FileDialogSpy.h"
#include "MessageBoxSpy.h"
#include "OAuthTestServer.h"
#include "ScriptedBrowser.h"
#include "SmtpTestServer.h"
#include "TestHome.h"
#include "WindowChecks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <sqlite3.h>

using namespace outlook;

namespace {

// A later start, and the end of a day's hold, as the mail window shows them.
const QDateTime kLater(QDate(2030, 1, 7), QTime(8, 0));

// Runs the action on the modal window once it is up.
// Pages of the mailbox file that hold nothing, as SQLite counts them.
int freePages(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA freelist_count", -1, &statement, nullptr);
    const int pages = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return pages;
}

// No session bus while it lives: nothing reaches a real keyring, and a
// sign-in lasts for the session only.
struct NoSecretStore {
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    NoSecretStore() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/letterloom-test-bus");
        qunsetenv("XDG_RUNTIME_DIR");
    }
    ~NoSecretStore() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        qputenv("XDG_RUNTIME_DIR", runtime);
        OAuthSignIn::setBrowserOpener({});
    }
};

template <class W> void whenModal(std::function<void(W*)> action) {
    QTimer::singleShot(0, [action] {
        QTRY_VERIFY(qobject_cast<W*>(QApplication::activeModalWidget()));
        action(qobject_cast<W*>(QApplication::activeModalWidget()));
    });
}

struct Mail {
    std::shared_ptr<Application> app = CreateObjectAs<Application>("Outlook.Application");
    std::shared_ptr<NameSpace> ns = app->GetNamespace("MAPI");

    std::shared_ptr<MailItem> add(qint16 folder, const QString& subject, const QString& html) {
        auto item = ns->GetDefaultFolder(folder)->Items()->Add();
        item->setSubject(subject);
        item->setHTMLBody(html);
        item->setTo("ann@example.org");
        item->Save();
        return item;
    }
    MailSession& session() { return *std::static_pointer_cast<OutlookApplication>(app)->session(); }
};

} // namespace

class tst_MailWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { RegisterMailComponent(); }
    void cleanup() { QCOMPARE(leakedTopLevelWindows(), QStringList()); }
    void itemWindowSavesChangedDraftWhenAsked_data();
    void itemWindowSavesChangedDraftWhenAsked();
    void sentItemOpensReadOnly();
    void draftKeepsItsUnsubscribeHeader();
    void sampleWindowSendsATestToMe();
    void mailWindowListsFoldersAndActs();
    void outboxStateText_data();
    void outboxStateText();
    void accountSettingsKeepPasswordInMemory();
    void imapAccountSettings();
    void accountSignsInWithProvider();
    void heldDeliveryGoesOnAfterSignInFromStatusLine();
    void imapStateText_data();
    void imapStateText();
    void outboxRun_data();
    void outboxRun();
    void mailWindowShowsTheOutboxRun();
    void attachmentsAreAddedOpenedAndSaved();
};

void tst_MailWindows::itemWindowSavesChangedDraftWhenAsked_data() {
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("answer");
    QTest::newRow("changed, saved") << true << true;
    QTest::newRow("changed, discarded") << true << false;
    QTest::newRow("unchanged, no question") << false << false;
}

void tst_MailWindows::itemWindowSavesChangedDraftWhenAsked() {
    QFETCH(bool, changed);
    QFETCH(bool, answer);
    TestHome home;
    MessageBoxSpy boxes;
    boxes.answerNext(answer);
    Mail mail;
    auto draft = mail.add(olFolderDrafts, "Offer", "<p>Dear <b>[Name]</b></p>");

    QString rendered;
    whenModal<MailItemWindow>([&](MailItemWindow* window) {
        auto* source = window->findChild<QPlainTextEdit*>("txtSource");
        QVERIFY(!source->isReadOnly());
        rendered = window->findChild<QTextBrowser*>("viewBody")->toPlainText();
        if (changed) {
            window->findChild<QLineEdit*>("txtSubject")->setText("Better offer");
            window->findChild<QLineEdit*>("txtTo")->setText("bob@example.org");
            window->findChild<QTabWidget*>("tabBody")->setCurrentWidget(source);
            source->setPlainText("<p>Dear <i>[Name]</i>, new terms</p>");
            window->findChild<QTabWidget*>("tabBody")->setCurrentIndex(0);
            rendered = window->findChild<QTextBrowser*>("viewBody")->toPlainText();
        }
        window->findChild<QPushButton*>("btnClose")->click();
    });
    draft->Display(true);

    QCOMPARE(boxes.shown().size(), changed ? 1 : 0);
    const auto stored = mail.ns->GetItemFromID(draft->EntryID());
    const bool saved = changed && answer;
    QCOMPARE(stored->Subject(), saved ? QStringLiteral("Better offer") : QStringLiteral("Offer"));
    QCOMPARE(stored->To(),
             saved ? QStringLiteral("bob@example.org") : QStringLiteral("ann@example.org"));
    QCOMPARE(rendered,
             changed ? QStringLiteral("Dear [Name], new terms") : QStringLiteral("Dear [Name]"));
}

// The unsubscribe header of a draft: off at first, a web address that could
// break the header refused, a usable one stored with the draft; a sent item
// shows no setting.
void tst_MailWindows::draftKeepsItsUnsubscribeHeader() {
    TestHome home;
    MessageBoxSpy boxes;
    Mail mail;
    auto draft = mail.add(olFolderDrafts, "Offer", "<p>Hi</p>");
    bool wasOff = false;
    whenModal<MailItemWindow>([&](MailItemWindow* window) {
        auto* on = window->findChild<QCheckBox*>("chkUnsubscribe");
        auto* url = window->findChild<QLineEdit*>("txtUnsubscribeUrl");
        QVERIFY(on && url && window->findChild<QRadioButton*>("optUnsubscribeReply"));
        wasOff = !on->isChecked() && !url->isEnabled();
        on->setChecked(true);
        window->findChild<QRadioButton*>("optUnsubscribeWeb")->setChecked(true);
        QVERIFY(url->isEnabled());
        url->setText("https://example.org/u?e=[Mail]>, <mailto:evil@example.net");
        QVERIFY(!window->saveChanges());
        url->setText("https://example.org/u?e=[Mail]&list=news");
        QVERIFY(window->saveChanges());
        window->findChild<QPushButton*>("btnClose")->click();
    });
    draft->Display(true);
    QVERIFY(wasOff);
    QCOMPARE(boxes.shown().size(), 1); // the refused address, and no question on closing
    const auto stored = mail.ns->GetItemFromID(draft->EntryID());
    const Unsubscribe header = stored->unsubscribeHeader();
    QCOMPARE(header.kind, Unsubscribe::Kind::Web);
    QCOMPARE(header.url, QStringLiteral("https://example.org/u?e=[Mail]&list=news"));
}

void tst_MailWindows::sentItemOpensReadOnly() {
    TestHome home;
    MessageBoxSpy boxes;
    Mail mail;
    mail.add(olFolderSentMail, "Delivered", "<p>gone</p>");
    auto sent = mail.ns->GetDefaultFolder(olFolderSentMail)->Items()->Item(1);
    whenModal<MailItemWindow>([](MailItemWindow* window) {
        QVERIFY(window->findChild<QLineEdit*>("txtSubject")->isReadOnly());
        QVERIFY(window->findChild<QLineEdit*>("txtTo")->isReadOnly());
        QVERIFY(window->findChild<QPlainTextEdit*>("txtSource")->isReadOnly());
        QVERIFY(!window->findChild<QPushButton*>("btnSave"));
        QVERIFY(!window->findChild<QCheckBox*>("chkUnsubscribe"));
        window->findChild<QPlainTextEdit*>("txtSource")->setPlainText("typed anyway");
        window->reject();
    });
    sent->Display(true);
    QVERIFY(boxes.shown().isEmpty());
    QCOMPARE(mail.ns->GetDefaultFolder(olFolderSentMail)->Items()->Item(1)->HTMLBody(),
             QStringLiteral("<p>gone</p>"));
}

// The window of a sendout's sample sends what it shows, marked as a test,
// to the address typed beside its button, through the Outbox; other items
// offer no such button.
void tst_MailWindows::sampleWindowSendsATestToMe() {
    TestHome home;
    MessageBoxSpy boxes;
    Mail mail;
    auto draft = mail.add(olFolderDrafts, "Offer for [Name]", "<p>Hi [Name]</p>");
    whenModal<MailItemWindow>([](MailItemWindow* window) {
        QVERIFY(!window->findChild<QPushButton*>("btnSendToMe"));
        window->reject();
    });
    draft->Display(true);

    auto copy = draft->Copy();
    copy->setSubject("Offer for Ann");
    copy->setCC("boss@example.org");
    auto* sample = dynamic_cast<SampleDisplay*>(copy.get());
    QVERIFY(sample);
    whenModal<MailItemWindow>([](MailItemWindow* window) {
        auto* to = window->findChild<QLineEdit*>("txtSendToMe");
        auto* send = window->findChild<QPushButton*>("btnSendToMe");
        QVERIFY(to && send);
        // What the window shows goes: an edit made in it counts.
        window->findChild<QPlainTextEdit*>("txtSource")->setPlainText("<p>Hi Ann</p>");
        to->setText("me@");
        QTest::mouseClick(send, Qt::LeftButton);
        to->setText("Me <me@home.example>");
        QTest::mouseClick(send, Qt::LeftButton);
        window->reject();
    });
    sample->DisplaySample();
    QCOMPARE(boxes.shown().size(), 2);
    QVERIFY(boxes.texts().at(0).startsWith(QStringLiteral("The test could not be sent: ")));
    QVERIFY2(boxes.texts().at(1).contains(QStringLiteral("Me <me@home.example>")),
             qPrintable(boxes.texts().at(1)));

    auto outbox = mail.ns->GetDefaultFolder(olFolderOutbox)->Items();
    QCOMPARE(outbox->Count(), 1);
    QCOMPARE(outbox->Item(1)->Subject(), QStringLiteral("[Test] Offer for Ann"));
    QCOMPARE(outbox->Item(1)->To(), QStringLiteral("Me <me@home.example>"));
    QCOMPARE(outbox->Item(1)->CC(), QString());
    QCOMPARE(outbox->Item(1)->HTMLBody(), QStringLiteral("<p>Hi Ann</p>"));
    QCOMPARE(mail.session().store().ledger().sendouts().size(), 0);
}

void tst_MailWindows::mailWindowListsFoldersAndActs() {
    TestHome home;
    MessageBoxSpy boxes;
    Mail mail;
    mail.add(olFolderDrafts, "First draft", "<p>one</p>");
    mail.add(olFolderDrafts, "Second draft", "<p>two <b>bold</b></p>");
    auto queued = mail.add(olFolderDrafts, "Queued", "<p>q</p>")->Copy();
    queued->Send();

    mail.ns->GetDefaultFolder(olFolderInbox)->Display();
    auto* window = mail.session().window<MailWindow>();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->currentFolder(), qint16(olFolderInbox));
    auto* folders = window->findChild<QListWidget*>("lstFolders");
    QStringList names;
    for (int i = 0; i < folders->count(); ++i)
        names << folders->item(i)->text();
    QCOMPARE(names,
             (QStringList{"Deleted Items", "Outbox (1)", "Sent Items", "Inbox", "Drafts (3)"}));
    QTRY_COMPARE(window->findChild<QLabel*>("lblOutboxState")->text(),
                 QStringLiteral("1 waiting, no mail account is set up"));

    // The same window comes forward for another folder.
    mail.ns->GetDefaultFolder(olFolderDrafts)->Display();
    QCOMPARE(mail.session().window<MailWindow>(), window);
    auto* items = window->findChild<QTreeWidget*>("lstItems");
    QCOMPARE(items->topLevelItemCount(), 3);
    items->setCurrentItem(items->topLevelItem(1));
    QCOMPARE(window->findChild<QTextBrowser*>("viewPreview")->toPlainText(),
             QStringLiteral("two bold"));

    window->findChild<QPushButton*>("btnDelete")->click();
    QCOMPARE(mail.ns->GetDefaultFolder(olFolderDrafts)->Items()->Count(), 2);
    QCOMPARE(mail.ns->GetDefaultFolder(olFolderDeletedItems)->Items()->Count(), 1);

    mail.add(olFolderDeletedItems, "Large", QString(300000, QLatin1Char('x')));
    boxes.answerNext(true);
    window->findChild<QPushButton*>("btnEmptyDeleted")->click();
    QCOMPARE(boxes.texts(), QStringList{"Delete every item in Deleted Items for good?"});
    QCOMPARE(mail.ns->GetDefaultFolder(olFolderDeletedItems)->Items()->Count(), 0);
    // Compacting (on a thread of its own) gives the freed pages back.
    QVERIFY(freePages(MailStore::defaultPath()) > 0);
    window->findChild<QPushButton*>("btnCompact")->click();
    QCOMPARE(boxes.shown().size(), 1); // no failure reported
    QCOMPARE(freePages(MailStore::defaultPath()), 0);
    QCOMPARE(mail.ns->GetDefaultFolder(olFolderDrafts)->Items()->Count(), 2);

    // A new draft written in the item window and saved shows in the list.
    boxes.answerNext(true);
    whenModal<MailItemWindow>([](MailItemWindow* item) {
        item->findChild<QLineEdit*>("txtSubject")->setText("Written here");
        item->findChild<QPlainTextEdit*>("txtSource")->setPlainText("<p>new</p>");
        item->reject();
    });
    window->findChild<QPushButton*>("btnNewDraft")->click();
    QCOMPARE(mail.ns->GetDefaultFolder(olFolderDrafts)->Items()->Item(3)->Subject(),
             QStringLiteral("Written here"));
    QCOMPARE(items->topLevelItemCount(), 3);
}

void tst_MailWindows::outboxStateText_data() {
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QString>("storedError");
    QTest::addColumn<bool>("accountMissing");
    QTest::addColumn<QString>("workerError");
    QTest::addColumn<bool>("cannotFile");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("signInNeeded");
    QTest::addColumn<int>("scheduled"); // of waiting, waiting for a later start until kLater
    QTest::addColumn<int>("dailyLimit"); // reached, delivery held until kLater; 0: none
    QTest::newRow("idle") << 0 << "" << false << "" << false << "Nothing waiting" << false << 0
                          << 0;
    QTest::newRow("waiting, no error")
        << 3 << "" << false << "" << false << "3 waiting" << false << 0 << 0;
    QTest::newRow("worker's error") << 12 << "" << false << "421 busy" << false
                                    << "12 waiting, last error: 421 busy" << false << 0 << 0;
    QTest::newRow("error kept from last run")
        << 1 << "Connection refused" << false << "" << false
        << "1 waiting, last error: Connection refused" << false << 0 << 0;
    QTest::newRow("no account") << 2 << "" << true << "" << false
                                << "2 waiting, no mail account is set up" << false << 0 << 0;
    QTest::newRow("mailbox cannot be written")
        << 4 << "" << false << "Cannot file the delivered item: database is locked" << true
        << "4 waiting, the mailbox cannot be written: delivered mail is kept and recorded as "
           "soon as it can be"
        << false << 0 << 0;
    QTest::newRow("sign in again")
        << 5 << "" << false << "The provider no longer accepts the sign-in (invalid_grant)."
        << false
        << "5 waiting, held until you sign in again: The provider no longer accepts the sign-in "
           "(invalid_grant)."
        << true << 0 << 0;
    const QString later = QLocale::system().toString(kLater, QLocale::ShortFormat);
    QTest::newRow("all waiting for a later start")
        << 5 << "" << false << "" << false << "5 waiting until " + later << false << 5 << 0;
    QTest::newRow("some waiting for a later start")
        << 5 << "" << false << "" << false << "5 waiting, 2 of them waiting until " + later
        << false << 2 << 0;
    QTest::newRow("daily limit reached")
        << 3 << "" << false << "" << false
        << "3 waiting, the daily limit of 500 mail(s) is reached: delivery goes on at " + later
        << false << 0 << 500;
}

void tst_MailWindows::outboxStateText() {
    QFETCH(int, waiting);
    QFETCH(QString, storedError);
    QFETCH(bool, accountMissing);
    QFETCH(QString, workerError);
    QFETCH(bool, cannotFile);
    QFETCH(QString, expected);
    QFETCH(bool, signInNeeded);
    QFETCH(int, scheduled);
    QFETCH(int, dailyLimit);
    OutboxState outbox;
    outbox.waiting = waiting;
    outbox.lastError = storedError;
    DeliveryWorker::Status status;
    status.accountMissing = accountMissing;
    status.lastError = workerError;
    status.cannotFile = cannotFile;
    status.signInNeeded = signInNeeded;
    outbox.scheduled = scheduled;
    if (scheduled > 0)
        outbox.scheduledUntil = kLater.toUTC();
    status.dailyLimit = dailyLimit;
    if (dailyLimit > 0)
        status.dailyLimitUntil = kLater.toUTC();
    QCOMPARE(MailWindow::outboxStateText(outbox, &status), expected);
}

void tst_MailWindows::accountSettingsKeepPasswordInMemory() {
    TestHome home;
    Mail mail;
    mail.ns->GetDefaultFolder(olFolderInbox)->Display();
    auto* window = mail.session().window<MailWindow>();
    QTimer::singleShot(0, [] {
        QWidget* dialog = nullptr;
        QTRY_VERIFY((dialog = QApplication::activeModalWidget()));
        dialog->findChild<QLineEdit*>("txtServer")->setText("smtp.example.org");
        dialog->findChild<QSpinBox*>("spnPort")->setValue(2525);
        dialog->findChild<QLineEdit*>("txtUser")->setText("ann");
        dialog->findChild<QLineEdit*>("txtPassword")->setText("s3cret-Pa55");
        dialog->findChild<QLineEdit*>("txtSenderAddress")->setText("ann@example.org");
        dialog->findChild<QSpinBox*>("spnPerMinute")->setValue(20);
        dialog->findChild<QSpinBox*>("spnPerDay")->setValue(500);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    window->findChild<QPushButton*>("btnAccount")->click();

    const SmtpAccount account = MailProfile::readAccount();
    QCOMPARE(account.host, QStringLiteral("smtp.example.org"));
    QCOMPARE(account.port, 2525);
    QCOMPARE(account.messagesPerMinute, 20);
    QCOMPARE(account.messagesPerDay, 500);
    QCOMPARE(mail.session().delivery()->account(), account);
    QCOMPARE(mail.session().passwords()->lookup(account), QStringLiteral("s3cret-Pa55"));
    QFile hive(home.registryDir() + "/HKEY_CURRENT_USER.reg");
    QVERIFY(hive.open(QIODevice::ReadOnly));
    const QByteArray text = hive.readAll();
    QVERIFY(text.contains("smtp.example.org"));
    QVERIFY(text.contains("Messages Per Day"));
    QVERIFY(!text.contains("s3cret"));
}

// The IMAP values go to the profile under their own names, the IMAP user's
// password only into memory; the IMAP worker gets the account at once. Without
// an IMAP server, "Check for bounces" says where to set one up.
void tst_MailWindows::imapAccountSettings() {
    TestHome home;
    Mail mail;
    mail.ns->GetDefaultFolder(olFolderInbox)->Display();
    auto* window = mail.session().window<MailWindow>();
    {
        MessageBoxSpy boxes;
        window->findChild<QPushButton*>("btnCheckBounces")->click();
        QCOMPARE(boxes.shown().size(), 1);
        QVERIFY(boxes.shown()[0].text.contains("IMAP server"));
    }
    QTimer::singleShot(0, [] {
        QWidget* dialog = nullptr;
        QTRY_VERIFY((dialog = QApplication::activeModalWidget()));
        dialog->findChild<QLineEdit*>("txtServer")->setText("smtp.example.org");
        dialog->findChild<QLineEdit*>("txtUser")->setText("ann");
        auto* sameUser = dialog->findChild<QCheckBox*>("chkImapSameUser");
        QVERIFY(sameUser->isChecked());
        QVERIFY(!dialog->findChild<QLineEdit*>("txtImapUser")->isEnabled());
        dialog->findChild<QLineEdit*>("txtImapServer")->setText("imap.example.org");
        dialog->findChild<QSpinBox*>("spnImapPort")->setValue(1993);
        auto* security = dialog->findChild<QComboBox*>("cboImapSecurity");
        security->setCurrentIndex(security->findText("starttls"));
        sameUser->setChecked(false);
        QVERIFY(dialog->findChild<QLineEdit*>("txtImapUser")->isEnabled());
        dialog->findChild<QLineEdit*>("txtImapUser")->setText("ann.reader");
        dialog->findChild<QLineEdit*>("txtImapPassword")->setText("imap-Pa55");
        dialog->findChild<QLineEdit*>("txtBounceFolder")->setText(QStringLiteral("Rückläufer"));
        dialog->findChild<QLineEdit*>("txtReportFolder")->setText(QStringLiteral("Bounces"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    window->findChild<QPushButton*>("btnAccount")->click();

    const SmtpAccount account = MailProfile::readAccount();
    QCOMPARE(account.imap.host, QStringLiteral("imap.example.org"));
    QCOMPARE(account.imap.port, 1993);
    QCOMPARE(account.imap.security, ImapAccount::Security::StartTls);
    QCOMPARE(account.imap.user, QStringLiteral("ann.reader"));
    QCOMPARE(account.imap.bounceFolder, QStringLiteral("Rückläufer"));
    QCOMPARE(account.imap.reportFolder, QStringLiteral("Bounces"));
    QCOMPARE(mail.session().passwords()->lookup(ImapSession::passwordKey(account)),
             QStringLiteral("imap-Pa55"));
    QVERIFY(mail.session().imap()->status().configured);
    QFile hive(home.registryDir() + "/HKEY_CURRENT_USER.reg");
    QVERIFY(hive.open(QIODevice::ReadOnly));
    const QByteArray text = hive.readAll();
    for (const char* name :
         {"IMAP Server", "IMAP Port", "IMAP Security", "IMAP User", "Bounce Folder"})
        QVERIFY2(text.contains(name), name);
    QVERIFY(!text.contains("imap-Pa55"));
}

// "Find settings" fills the servers of a known provider from the address;
// "Sign in..." signs in through the browser (scripted here, against the
// OAuth server written for the tests) and the dialog says as whom. Without
// a secret store the sign-in lasts for the session and the dialog says so;
// no token reaches the registry.
void tst_MailWindows::accountSignsInWithProvider() {
    TestHome home;
    NoSecretStore noKeyring;
    OAuthTestServer oauth;
    QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
    ScriptedBrowser browser;
    OAuthSignIn::setBrowserOpener([&](const QUrl& url) { return browser.open(url); });
    Mail mail;
    mail.ns->GetDefaultFolder(olFolderInbox)->Display();
    auto* window = mail.session().window<MailWindow>();
    QString signedInAs;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = nullptr;
        QTRY_VERIFY((dialog = QApplication::activeModalWidget()));
        auto* method = dialog->findChild<QComboBox*>("cboSignInMethod");
        QVERIFY(!dialog->findChild<QPushButton*>("btnSignIn")->isEnabled());
        dialog->findChild<QLineEdit*>("txtSenderAddress")->setText("ann@gmail.com");
        dialog->findChild<QPushButton*>("btnFindSettings")->click();
        QTRY_COMPARE(dialog->findChild<QLineEdit*>("txtServer")->text(), "smtp.gmail.com");
        QCOMPARE(dialog->findChild<QLineEdit*>("txtImapServer")->text(), "imap.gmail.com");
        QCOMPARE(method->currentData().toInt(), int(SmtpAccount::SignIn::OAuth2));
        auto* provider = dialog->findChild<QComboBox*>("cboOAuthProvider");
        QCOMPARE(provider->currentData().toInt(), int(OAuthAccount::Provider::Google));
        QVERIFY(!dialog->findChild<QLineEdit*>("txtPassword")->isEnabled());
        // Nothing may leave this machine: the servers are changed back, as
        // the user can change every value found.
        dialog->findChild<QLineEdit*>("txtServer")->setText("127.0.0.1");
        dialog->findChild<QLineEdit*>("txtImapServer")->clear();
        // The test's own provider stands in for Google.
        provider->setCurrentIndex(provider->findData(int(OAuthAccount::Provider::Other)));
        dialog->findChild<QLineEdit*>("txtUser")->setText(OAuthTestServer::user());
        dialog->findChild<QLineEdit*>("txtOAuthClientId")->setText("letterloom-test");
        dialog->findChild<QLineEdit*>("txtOAuthAuthorizationUrl")
            ->setText(oauth.authorizationUrl());
        dialog->findChild<QLineEdit*>("txtOAuthTokenUrl")->setText(oauth.tokenUrl());
        dialog->findChild<QLineEdit*>("txtOAuthScopes")->setText("mail");
        dialog->findChild<QPushButton*>("btnSignIn")->click();
        auto* label = dialog->findChild<QLabel*>("lblSignedInAs");
        QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith("Signed in as ann"), 20000);
        signedInAs = label->text();
        QMetaObject::invokeMethod(dialog, "accept");
    });
    window->findChild<QPushButton*>("btnAccount")->click();

    QVERIFY2(signedInAs.contains("until Letterloom ends"), qPrintable(signedInAs));
    const SmtpAccount account = MailProfile::readAccount();
    QCOMPARE(account.signIn, SmtpAccount::SignIn::OAuth2);
    QCOMPARE(account.oauth.clientId, QStringLiteral("letterloom-test"));
    QCOMPARE(account.host, QStringLiteral("127.0.0.1"));
    QVERIFY(account.imap.host.isEmpty());
    const AccessTokens::Result token = mail.session().passwords()->accessTokens()->token(account);
    QVERIFY2(token.ok(), qPrintable(token.error));
    QFile hive(home.registryDir() + "/HKEY_CURRENT_USER.reg");
    QVERIFY(hive.open(QIODevice::ReadOnly));
    const QByteArray text = hive.readAll();
    QVERIFY(text.contains("OAuth Client ID"));
    QVERIFY(!text.contains(token.token.toLatin1()));
    QVERIFY(!text.contains("rt-"));
}

// An account set up to sign in with the provider but not signed in: the
// queued mail is held, the status line says so and offers "Sign in again...";
// signing in from there sends the mail, once.
void tst_MailWindows::heldDeliveryGoesOnAfterSignInFromStatusLine() {
    TestHome home;
    NoSecretStore noKeyring;
    QTemporaryDir certDir;
    const QString cert = certDir.filePath("cert.pem");
    const QString key = certDir.filePath("key.pem");
    QCOMPARE(
        QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                      key, "-out", cert, "-days", "2", "-subj", "/CN=localhost"}),
        0);
    OAuthTestServer oauth;
    QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
    SmtpTestServer smtp({"--tls", "implicit", "--cert", cert, "--key", key, "--oauth-introspect",
                         oauth.introspectionUrl()});
    QVERIFY2(smtp.isRunning(), qPrintable(smtp.errorText()));
    SmtpAccount account;
    account.host = "127.0.0.1";
    account.port = smtp.port();
    account.security = SmtpAccount::Security::Tls;
    account.verifyCertificates = false;
    account.user = OAuthTestServer::user();
    account.senderAddress = "ann@example.org";
    account.signIn = SmtpAccount::SignIn::OAuth2;
    account.oauth.provider = OAuthAccount::Provider::Other;
    account.oauth.clientId = "letterloom-test";
    account.oauth.authorizationUrl = oauth.authorizationUrl();
    account.oauth.tokenUrl = oauth.tokenUrl();
    account.oauth.scopes = "mail";
    ScriptedBrowser browser;
    OAuthSignIn::setBrowserOpener([&](const QUrl& url) { return browser.open(url); });

    Mail mail;
    QString error;
    QVERIFY2(MailProfile::writeAccount(account, &error), qPrintable(error));
    mail.session().delivery()->setAccount(account);
    mail.add(olFolderDrafts, "Held for a sign-in", "<p>q</p>")->Send();
    mail.ns->GetDefaultFolder(olFolderOutbox)->Display();
    auto* window = mail.session().window<MailWindow>();
    auto* again = window->findChild<QPushButton*>("btnSignInAgain");
    QTRY_VERIFY_WITH_TIMEOUT(again->isVisible(), 20000);
    const QString held = window->findChild<QLabel*>("lblOutboxState")->text();
    QVERIFY2(held.startsWith("1 waiting, held until you sign in again: ") &&
                 held.contains("not signed in"),
             qPrintable(held));
    QVERIFY(smtp.received().isEmpty());

    QString signedInAs;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = nullptr;
        QTRY_VERIFY((dialog = QApplication::activeModalWidget()));
        dialog->findChild<QPushButton*>("btnSignIn")->click();
        auto* label = dialog->findChild<QLabel*>("lblSignedInAs");
        QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith("Signed in as ann"), 20000);
        signedInAs = label->text();
        // The values were not changed: closing the dialog is enough.
        QMetaObject::invokeMethod(dialog, "reject");
    });
    again->click();
    QVERIFY2(signedInAs.startsWith("Signed in as ann"), qPrintable(signedInAs));
    QTRY_COMPARE_WITH_TIMEOUT(smtp.received().size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!again->isVisible(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(mail.ns->GetDefaultFolder(olFolderOutbox)->Items()->Count(), 0, 5000);
    QCOMPARE(smtp.received().size(), 1);
}

void tst_MailWindows::imapStateText_data() {
    QTest::addColumn<bool>("configured");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QString>("copyError");
    QTest::addColumn<QString>("bounceError");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no IMAP") << false << 0 << ""
                             << ""
                             << "";
    QTest::newRow("copies left from before, no IMAP now")
        << false << 2 << ""
        << ""
        << "2 sent mail(s) wait to be copied to the Sent folder";
    QTest::newRow("copies refused")
        << true << 1 << "NO over quota"
        << ""
        << "1 sent mail(s) wait to be copied to the Sent folder (NO over quota)";
    QTest::newRow("bounce check failed")
        << true << 0 << ""
        << "The IMAP server cannot be reached."
        << "bounces could not be looked for: The IMAP server cannot be reached.";
}

void tst_MailWindows::imapStateText() {
    QFETCH(bool, configured);
    QFETCH(int, waiting);
    QFETCH(QString, copyError);
    QFETCH(QString, bounceError);
    QFETCH(QString, expected);
    ImapWorker::Status status;
    status.configured = configured;
    status.copiesWaiting = waiting;
    status.copyError = copyError;
    status.bounceError = bounceError;
    QCOMPARE(MailWindow::imapStateText(status), expected);
}

void tst_MailWindows::outboxRun_data() {
    QTest::addColumn<QList<int>>("waiting");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("total");
    QTest::newRow("nothing waiting") << QList<int>{0} << false << 0 << 0;
    QTest::newRow("mail queued") << QList<int>{3} << true << 0 << 3;
    QTest::newRow("two gone out") << QList<int>{3, 1} << true << 2 << 3;
    QTest::newRow("queued in steps") << QList<int>{1, 3} << true << 0 << 3;
    QTest::newRow("more queued during the run") << QList<int>{3, 1, 4} << true << 2 << 6;
    QTest::newRow("an empty Outbox ends the run") << QList<int>{3, 1, 0} << false << 0 << 0;
    QTest::newRow("the next run starts afresh") << QList<int>{3, 0, 2, 1} << true << 1 << 2;
}

void tst_MailWindows::outboxRun() {
    QFETCH(QList<int>, waiting);
    QFETCH(bool, running);
    QFETCH(int, sent);
    QFETCH(int, total);
    OutboxRun run;
    for (int count : waiting)
        run.observe(count);
    QCOMPARE(run.running(), running);
    QCOMPARE(run.sent(), sent);
    QCOMPARE(run.total(), total);
}

void tst_MailWindows::mailWindowShowsTheOutboxRun() {
    TestHome home;
    MessageBoxSpy boxes;
    Mail mail;
    for (const char* subject : {"One", "Two"})
        mail.add(olFolderDrafts, subject, "<p>q</p>")->Send();
    mail.ns->GetDefaultFolder(olFolderOutbox)->Display();
    auto* window = mail.session().window<MailWindow>();
    QVERIFY(window);
    auto* text = window->findChild<QLabel*>("lblOutboxProgress");
    auto* bar = window->findChild<QProgressBar*>("prgOutbox");
    QCOMPARE(text->text(), QStringLiteral("0 of 2 sent"));
    QVERIFY(text->isVisible() && bar->isVisible());
    QCOMPARE(bar->maximum(), 2);
    QCOMPARE(bar->value(), 0);

    // Once the Outbox is empty the run is over.
    auto* items = window->findChild<QTreeWidget*>("lstItems");
    while (items->topLevelItemCount() > 0) {
        items->setCurrentItem(items->topLevelItem(0));
        window->findChild<QPushButton*>("btnDelete")->click();
        window->refresh();
    }
    QVERIFY(!text->isVisible() && !bar->isVisible());
}

// Catches what the window asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

void tst_MailWindows::attachmentsAreAddedOpenedAndSaved() {
    TestHome home;
    MessageBoxSpy boxes;
    FileDialogSpy files;
    OpenedUrls opened;
    Mail mail;
    const QByteArray report = QByteArray("%PDF-1.4\n") + QByteArray(100000, '\x7f');
    const QString reportPath = home.writeFile("report.pdf", report);
    const QString notesPath = home.writeFile("notes.txt", "notes");
    auto draft = mail.add(olFolderDrafts, "With files", "<p>see attached</p>");

    files.setNextFileName(reportPath);
    files.setNextFileName(notesPath);
    files.setNextFileName(home.path()); // a folder is refused with the reason
    whenModal<MailItemWindow>([&](MailItemWindow* window) {
        auto* list = window->findChild<QListWidget*>("lstAttachments");
        auto* attach = window->findChild<QPushButton*>("btnAttach");
        for (int i = 0; i < 3; ++i)
            attach->click();
        QCOMPARE(list->count(), 2);
        QCOMPARE(boxes.shown().size(), 1);
        list->setCurrentRow(1);
        window->findChild<QPushButton*>("btnRemoveAttachment")->click();
        QCOMPARE(list->count(), 1);
        window->findChild<QPushButton*>("btnSave")->click();
        window->findChild<QPushButton*>("btnClose")->click();
    });
    draft->Display(true);
    QCOMPARE(mail.ns->GetItemFromID(draft->EntryID())->Attachments(), QStringList{"report.pdf"});
    // The mailbox holds its own copy from now on.
    QVERIFY(QFile::remove(reportPath));

    mail.ns->GetDefaultFolder(olFolderDrafts)->Display();
    auto* window = mail.session().window<MailWindow>();
    auto* items = window->findChild<QTreeWidget*>("lstItems");
    items->setCurrentItem(items->topLevelItem(0));
    auto* list = window->findChild<QListWidget*>("lstAttachments");
    QVERIFY(list->isVisible());
    QVERIFY(!window->findChild<QPushButton*>("btnAttach")->isVisible());
    QCOMPARE(list->count(), 1);
    QVERIFY(list->item(0)->text().startsWith("report.pdf ("));

    const QString savedPath = home.file("saved copy.pdf");
    files.setNextFileName(savedPath);
    window->findChild<QPushButton*>("btnSaveAttachment")->click();
    QFile saved(savedPath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), report);

    window->findChild<QPushButton*>("btnOpenAttachment")->click();
    QCOMPARE(opened.urls.size(), 1);
    QFile copy(opened.urls[0].toLocalFile());
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("report.pdf"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), report);
    QCOMPARE(boxes.shown().size(), 1);
    window->close();
}

QTEST_MAIN(tst_MailWindows)
#include "tst_MailWindows.moc"
