#include "address/RecipientRule.h"
#include "letter/Outlook.h"
#include "platform/mail/delivery/AccessTokens.h"
#include "letter/UnsubscribeToken.h"
#include "platform/mail/delivery/PasswordSource.h"
#include "platform/mail/imap/BounceCheck.h"
#include "platform/mail/imap/ImapMailboxName.h"
#include "platform/mail/imap/ImapSession.h"
#include "platform/mail/imap/ImapValue.h"
#include "platform/mail/imap/ImapWorker.h"
#include "platform/mail/store/MailStore.h"

#include "BounceFixtures.h"
#include "FakeImapStore.h"
#include "ImapTestServer.h"
#include "OAuthTestServer.h"
#include "SmtpDelivery.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <atomic>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// A password source that knows one password and counts how often it was asked.
class CountingPasswords : public PasswordSource {
public:
    explicit CountingPasswords(QString password) : m_password(std::move(password)) {}
    std::optional<QString> lookup(const SmtpAccount&) const override {
        ++asked;
        return m_password;
    }
    mutable std::atomic_int asked{0};

private:
    QString m_password;
};

// Tokens kept in memory only: the tests never reach a real keyring.
class SessionOnlyTokens : public RefreshTokenStore {
protected:
    bool secretStoreAvailable() const override { return false; }
};

SmtpAccount accountFor(const ImapTestServer& server,
                       ImapAccount::Security security = ImapAccount::Security::Tls) {
    SmtpAccount account = OutboxFixture::account();
    account.user = ImapTestServer::user(); // "same as outgoing"
    account.imap.host = QStringLiteral("127.0.0.1");
    account.imap.security = security;
    account.imap.port =
        security == ImapAccount::Security::Tls ? server.tlsPort() : server.plainPort();
    return account;
}

ImapSession::Options trusting(const ImapTestServer& server) {
    ImapSession::Options options;
    options.caFile = server.caFile();
    options.connectTimeout = 5s;
    options.replyTimeout = 20s;
    return options;
}

// The worker's own connection to the real mailbox.
std::unique_ptr<ImapStore> openMailStore(const QString& path, QString* error) {
    return MailStore::open(path, error);
}

// A worker's set-up against the test server: quick retries, and bounces
// looked for only when asked.
ImapWorker::Setup workerSetup(const QString& storePath, std::shared_ptr<PasswordSource> passwords,
                              const ImapTestServer& server) {
    ImapWorker::Setup setup;
    setup.storePath = storePath;
    setup.openStore = openMailStore;
    setup.passwords = std::move(passwords);
    setup.session = trusting(server);
    setup.retryDelay = [](int tries) {
        return std::chrono::milliseconds(100 * tries);
    };
    setup.bounceInterval = 1h;
    return setup;
}
struct Message {
    QByteArray content;
    QByteArray flags;
};

// Every message of a folder, in UID order, read whole unless only the flags are asked for.
QList<Message> messagesIn(ImapSession& session, const QString& folder, bool content = true) {
    QList<Message> messages;
    if (!session.open() ||
        !session.command("EXAMINE " + ImapMailboxName::quoted(ImapMailboxName::encode(folder))).ok)
        return messages;
    const ImapSession::Reply reply = session.command(
        content ? "UID FETCH 1:* (UID FLAGS BODY.PEEK[])" : "UID FETCH 1:* (UID FLAGS)");
    for (const QByteArray& line : reply.untagged) {
        const auto values = ImapValue::parse(line);
        if (!values || values->size() != 3 || !values->at(1).isAtom("FETCH"))
            continue;
        QByteArrayList flags;
        for (const ImapValue& flag : values->at(2).valueOf("FLAGS")->items)
            flags << flag.text;
        const ImapValue* body = values->at(2).valueOf("BODY[]");
        messages.append({body ? body->text : QByteArray(), flags.join(' ')});
    }
    return messages;
}

// A completed sendout of one mail to each address, delivered an hour ago;
// gives its rows.
QList<SendoutRowEntry> deliveredSendout(MailStore& store, const QStringList& addresses) {
    SendoutEntry sendout;
    sendout.source = QStringLiteral("receivers.txt");
    store.ledger().beginSendout(sendout);
    QList<SendoutRowEntry> rows;
    for (int i = 0; i < addresses.size(); ++i) {
        StoredItem item;
        item.to = RecipientRule::read(addresses[i]);
        item.subject = QStringLiteral("Your letter");
        SendoutRowEntry row;
        row.sendout = sendout.id;
        row.number = i + 1;
        row.address = addresses[i];
        store.ledger().queueForSendout(item, row);
        store.markDelivered(item.entryId, true, QDateTime::currentDateTimeUtc().addSecs(-3600),
                            "250 Ok");
        rows << row;
    }
    store.ledger().endSendout(sendout.id, SendoutEntry::Ending::Completed, 5, 0);
    return rows;
}

// The Inbox and the bounce folder (other) of the bounces test: reports in
// three shapes about the first four rows, among ordinary mail, a report
// about a mail never sent, a malformed one and a huge one.
void putReports(ImapSession& writer, const QByteArray& other, const QStringList& addresses,
                const QList<SendoutRowEntry>& rows) {
    const QByteArray inbox = "\"INBOX\"";
    QVERIFY(writer.command("CREATE " + other).ok);
    auto put = [&](const QByteArray& folder, const QByteArray& mail) {
        return writer.append(folder, mail, "()").ok;
    };
    QVERIFY(put(inbox, BounceFixtures::ordinary("Before")));
    QVERIFY(put(inbox, BounceFixtures::rfc3464(addresses[0], rows[0].messageId)));
    QVERIFY(put(inbox, BounceFixtures::postfix(addresses[1], rows[1].messageId)));
    QVERIFY(put(other, BounceFixtures::exim(addresses[2], rows[2].messageId)));
    // No original mail in it: matched by the recipient and the time.
    QByteArray byRecipient = BounceFixtures::rfc3464(addresses[3], QStringLiteral("x"));
    byRecipient.truncate(byRecipient.indexOf("--RPT1\r\nContent-Type: text/rfc822-headers"));
    QVERIFY(put(inbox, byRecipient + "--RPT1--\r\n"));
    // Eve's mail went out; the report names a mail the program never sent.
    QVERIFY(
        put(inbox, BounceFixtures::rfc3464(addresses[4], QStringLiteral("stranger@elsewhere"))));
    QByteArray malformed = BounceFixtures::rfc3464(addresses[4], rows[4].messageId);
    malformed.replace("Final-Recipient: rfc822; ", "Final-Recipient: ")
        .replace("Original-Recipient: rfc822;", "Original-Recipient: ");
    malformed.replace("eve@example.com", "(((");
    QVERIFY(put(inbox, malformed));
    // 50 MB of original mail in a report about nobody of ours.
    QByteArray filler;
    filler.reserve(50 * 1024 * 1024 + 1024 * 1024);
    const QByteArray line = QByteArray(78, 'x') + "\r\n";
    while (filler.size() < 50 * 1024 * 1024)
        filler += line;
    QByteArray huge =
        BounceFixtures::rfc3464(QStringLiteral("zed@example.com"), QStringLiteral("huge@x"));
    huge.insert(huge.lastIndexOf("--RPT1--"), filler);
    QVERIFY(put(inbox, huge));
    huge.clear();
    filler.clear();
    QVERIFY(put(inbox, BounceFixtures::ordinary("After")));
}

// The first four rows bounced with their servers' reasons; the fifth was
// only sent.
void verifyFirstFourBounced(const QList<SendoutRowEntry>& after) {
    const QStringList reasons = {"Mailbox unknown", "Mailbox full, over quota",
                                 "550 5.1.1 User unknown", "Mailbox unknown"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(after[i].state, SendoutRowEntry::State::Bounced);
        QVERIFY2(after[i].reply.contains(reasons[i]), qPrintable(after[i].reply));
    }
    QCOMPARE(after[4].state, SendoutRowEntry::State::Sent);
    QCOMPARE(after[4].reply, QStringLiteral("250 Ok"));
}

template <class Condition> bool eventually(Condition condition, int seconds = 30) {
    return QTest::qWaitFor(condition, seconds * 1000);
}

} // namespace

// The user's own IMAP account against a real Dovecot: the login and its
// refusals, copies of delivered mail in Sent, and bounces found in the Inbox.
class tst_ImapServer : public QObject {
    Q_OBJECT

private slots:
    void login_data() {
        QTest::addColumn<int>("security");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("error"); // empty: logged in
        QTest::addColumn<bool>("asksPassword");
        QTest::newRow("tls") << int(ImapAccount::Security::Tls) << "secret" << true << "" << true;
        QTest::newRow("starttls") << int(ImapAccount::Security::StartTls) << "secret" << true << ""
                                  << true;
        QTest::newRow("wrong password")
            << int(ImapAccount::Security::Tls) << "wrong" << true
            << "refused the login of \"ann\": the user name or the password is wrong" << true;
        QTest::newRow("untrusted certificate")
            << int(ImapAccount::Security::Tls) << "secret" << false << "is not trusted" << true;
        QTest::newRow("untrusted certificate after STARTTLS")
            << int(ImapAccount::Security::StartTls) << "secret" << false << "is not trusted"
            << true;
        // Dovecot takes no login without TLS; "none" never offers one.
        QTest::newRow("none never logs in")
            << int(ImapAccount::Security::None) << "secret" << true
            << "wants a login, which is only made over an encrypted connection" << false;
    }

    void login() {
        QFETCH(int, security);
        QFETCH(QString, password);
        QFETCH(bool, trusted);
        QFETCH(QString, error);
        QFETCH(bool, asksPassword);
        ImapTestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        auto passwords = std::make_shared<CountingPasswords>(password);
        ImapSession::Options options = trusting(server);
        if (!trusted)
            options.caFile = server.otherCaFile();
        ImapSession session(accountFor(server, ImapAccount::Security(security)), passwords,
                            options);
        QCOMPARE(session.open(), error.isEmpty());
        QVERIFY2(session.error().contains(error), qPrintable(session.error()));
        QCOMPARE(passwords->asked > 0, asksPassword);
        if (error.isEmpty())
            QVERIFY(session.command("NOOP").ok);
    }

    // Mails go through the real delivery to the SMTP test server; the copies
    // reach a Sent folder marked for special use with a name beyond ASCII,
    // byte for byte as the SMTP server took them, in order and read. A
    // refused append and a server that went away lose nothing, and no mail
    // goes to the SMTP server twice.
    void sentCopies() {
        const QString sent = QStringLiteral("Envoyés");
        ImapTestServer server({QStringLiteral("  mailbox \"%1\" {\n    special_use = \\Sent\n"
                                              "    auto = create\n  }")
                                   .arg(sent)});
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        SmtpDelivery delivery;
        QVERIFY(delivery.server.isRunning());
        SmtpAccount account = accountFor(server);
        account.host = QStringLiteral("127.0.0.1");
        account.port = delivery.server.port();
        account.security = SmtpAccount::Security::None;
        account.user.clear();
        account.imap.user = ImapTestServer::user();
        delivery.queue(3);
        {
            auto worker = SmtpDelivery::startWorker(delivery.path, account);
            QVERIFY(eventually([&] { return delivery.store->sentCopies().count() == 3; }));
        }
        const auto received = delivery.server.received();
        QCOMPARE(received.size(), 3);

        ImapSession reader(account, std::make_shared<CountingPasswords>(ImapTestServer::password()),
                           trusting(server));
        QVERIFY(reader.open());
        reader.close();
        server.stop(); // and the connection is gone before anything was filed

        const ImapWorker::Setup setup = workerSetup(
            delivery.path, std::make_shared<CountingPasswords>(ImapTestServer::password()), server);
        ImapWorker imap(setup, account);
        QVERIFY(eventually([&] { return !imap.status().copyError.isEmpty(); }));
        QVERIFY2(imap.status().copyError.contains(QLatin1String("cannot be reached")),
                 qPrintable(imap.status().copyError));
        QCOMPARE(imap.status().copiesWaiting, 3);

        QVERIFY(server.start());
        imap.wake();
        QVERIFY2(eventually([&] { return imap.status().copiesWaiting == 0; }),
                 qPrintable(imap.status().copyError));
        QVERIFY(imap.status().copyError.isEmpty());
        QCOMPARE(delivery.store->sentCopies().count(), 0);

        const QList<Message> copies = messagesIn(reader, sent);
        QCOMPARE(copies.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(copies[i].content, received[i].content);
            QVERIFY2(copies[i].flags.contains("\\Seen"), copies[i].flags.constData());
        }
        QCOMPARE(delivery.server.received().size(), 3);
    }

    // The provider files mail sent over SMTP in Sent by itself, a moment
    // after it took it: after the wait the worker finds those Message-IDs
    // there (one search for the batch) and appends only the copies missing.
    void sentFolderAlreadyHoldsTheCopy() {
        ImapTestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        FakeImapStore store;
        store.copies->add(QStringLiteral("one@example.com"), BounceFixtures::ordinary("one"));
        store.copies->add(QStringLiteral("two@example.com"), BounceFixtures::ordinary("two"));
        store.copies->add(QStringLiteral("three@example.com"), BounceFixtures::ordinary("three"));
        // An ID that cannot go into a search is never asked for, and is filed.
        store.copies->add(QStringLiteral("odd\"id@example.com"), BounceFixtures::ordinary("odd"));

        const SmtpAccount account = accountFor(server);
        auto passwords = std::make_shared<CountingPasswords>(ImapTestServer::password());
        ImapSession provider(account, passwords, trusting(server));
        QVERIFY2(provider.open(), qPrintable(provider.error()));
        QVERIFY(provider.command("CREATE \"Sent\"").ok);

        ImapWorker::Setup setup = workerSetup(QString(), passwords, server);
        setup.sentCopyWait = 1500ms;
        setup.openStore = [store](const QString&, QString*) {
            return std::unique_ptr<ImapStore>(std::make_unique<FakeImapStore>(store));
        };
        ImapWorker imap(setup, account);
        // Within the wait, as the provider does, it files two of them itself.
        for (const char* subject : {"one", "three"})
            QVERIFY(provider.append("\"Sent\"", BounceFixtures::ordinary(subject), "(\\Seen)").ok);
        QTest::qWait(500);
        QCOMPARE(imap.status().copiesWaiting, 4); // still waiting
        QVERIFY2(eventually([&] { return imap.status().copiesWaiting == 0; }),
                 qPrintable(imap.status().copyError));
        QCOMPARE(store.copies->filedIds().size(), 4);

        const QList<Message> copies = messagesIn(provider, QStringLiteral("Sent"));
        QCOMPARE(copies.size(), 4);
        QCOMPARE(copies[0].content, BounceFixtures::ordinary("one"));
        QCOMPARE(copies[1].content, BounceFixtures::ordinary("three"));
        QCOMPARE(copies[2].content, BounceFixtures::ordinary("two"));
        QCOMPARE(copies[3].content, BounceFixtures::ordinary("odd"));
    }

    // An account that signs in with its provider logs in with XOAUTH2, which
    // Dovecot checks at the authorization server; a token that ended early is
    // renewed once, the worker files the sent copies with it, and a revoked
    // sign-in is said in words.
    void signInWithProvider() {
        OAuthTestServer oauth;
        QVERIFY2(oauth.isRunning(), qPrintable(oauth.errorText()));
        ImapTestServer server({}, oauth.introspectionUrl());
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        SmtpAccount account = accountFor(server);
        account.signIn = SmtpAccount::SignIn::OAuth2;
        account.oauth.provider = OAuthAccount::Provider::Other;
        account.oauth.clientId = QStringLiteral("letterloom-test");
        account.oauth.authorizationUrl = oauth.authorizationUrl();
        account.oauth.tokenUrl = oauth.tokenUrl();
        account.oauth.scopes = QStringLiteral("mail");
        auto passwords = std::make_shared<CountingPasswords>(QStringLiteral("not used"));
        auto tokens = std::make_shared<AccessTokens>(std::make_shared<SessionOnlyTokens>());
        passwords->setAccessTokens(tokens);
        const auto granted = OAuthTokens::read(200, oauth.codeGrant());
        QVERIFY(std::holds_alternative<OAuthTokens>(granted));
        QVERIFY(!tokens->signedIn(account, std::get<OAuthTokens>(granted)));

        ImapSession session(account, passwords, trusting(server));
        QVERIFY2(session.open(), qPrintable(session.error() + server.log()));
        QVERIFY(session.command("SELECT INBOX").ok);
        session.close();
        QCOMPARE(passwords->asked.load(), 0);

        QVERIFY(oauth.expireAccessTokens());
        ImapSession renewed(account, passwords, trusting(server));
        QVERIFY2(renewed.open(), qPrintable(renewed.error() + server.log()));
        renewed.close();
        QCOMPARE(oauth.refreshGrants(), 1);

        // The worker files the sent copies over the same sign-in.
        FakeImapStore store;
        store.copies->add(QStringLiteral("signed@example.com"), BounceFixtures::ordinary("signed"));
        ImapWorker::Setup setup = workerSetup(QString(), passwords, server);
        setup.openStore = [store](const QString&, QString*) {
            return std::unique_ptr<ImapStore>(std::make_unique<FakeImapStore>(store));
        };
        {
            ImapWorker imap(setup, account);
            QVERIFY2(eventually([&] { return store.copies->filedIds().size() == 1; }),
                     qPrintable(imap.status().copyError + server.log()));
        }
        ImapSession reader(account, passwords, trusting(server));
        QVERIFY2(reader.open(), qPrintable(reader.error()));
        const QList<Message> copies = messagesIn(reader, QStringLiteral("Sent"));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies[0].content, BounceFixtures::ordinary("signed"));
        reader.close();
        QCOMPARE(passwords->asked.load(), 0);

        QVERIFY(oauth.expireAccessTokens());
        QVERIFY(oauth.revokeRefreshTokens());
        ImapSession refused(account, passwords, trusting(server));
        QVERIFY(!refused.open());
        QVERIFY(refused.signInNeeded());
        QVERIFY2(refused.error().contains(QLatin1String("Sign in again")),
                 qPrintable(refused.error()));
    }

    // The append is refused (the folder cannot be written): the copy waits,
    // the ones behind it wait too, and all go in order once it can.
    void refusedAppend() {
        ImapTestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        OutboxFixture fixture;
        fixture.queue(2);
        const QList<StoredItem> queued = fixture.store->items().inFolder(outlook::olFolderOutbox);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        fixture.store->markDelivered(queued[0].entryId, true, now, "250 Ok",
                                     BounceFixtures::ordinary("one"));
        fixture.store->markDelivered(queued[1].entryId, true, now, "250 Ok",
                                     BounceFixtures::ordinary("two"));

        SmtpAccount account = accountFor(server);
        auto passwords = std::make_shared<CountingPasswords>(ImapTestServer::password());
        ImapSession reader(account, passwords, trusting(server));
        QVERIFY2(reader.open(), qPrintable(reader.error()));
        const ImapSession::Reply created = reader.command("CREATE \"Sent\"");
        QVERIFY2(created.ok, qPrintable(created.text + server.log()));
        reader.close();
        // Dovecot serves the mail as its own user: a folder only root may write refuses the append.
        const QByteArray sentDir = QFile::encodeName(server.caFile().section('/', 0, -2) +
                                                     QStringLiteral("/mail/ann/Maildir/.Sent/tmp"));
        QCOMPARE(::chown(sentDir.constData(), 0, 0), 0);
        QCOMPARE(::chmod(sentDir.constData(), 0700), 0);

        const ImapWorker::Setup setup = workerSetup(fixture.path, passwords, server);
        ImapWorker imap(setup, account);
        QVERIFY(eventually([&] { return !imap.status().copyError.isEmpty(); }));
        QVERIFY2(imap.status().copyError.contains(QLatin1String("could not be filed in \"Sent\"")),
                 qPrintable(imap.status().copyError));
        QCOMPARE(imap.status().copiesWaiting, 2);

        QCOMPARE(::chmod(sentDir.constData(), 0777), 0);
        imap.wake();
        QVERIFY2(eventually([&] { return imap.status().copiesWaiting == 0; }),
                 qPrintable(imap.status().copyError));
        const QList<Message> copies = messagesIn(reader, QStringLiteral("Sent"));
        QCOMPARE(copies.size(), 2);
        QCOMPARE(copies[0].content, BounceFixtures::ordinary("one"));
        QCOMPARE(copies[1].content, BounceFixtures::ordinary("two"));
    }

    // The server took a copy but the mailbox could not record it as filed:
    // the copy waits, and the next try finds it in Sent instead of filing
    // it twice.
    void copyFiledOnceThoughMailboxFailed() {
        ImapTestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        FakeImapStore store;
        const qint64 id =
            store.copies->add(QStringLiteral("one@example.com"), BounceFixtures::ordinary("one"));
        const QString reason = QStringLiteral("Cannot record the sent copy: disk I/O error");
        store.copies->failFiling(reason);

        const SmtpAccount account = accountFor(server);
        auto passwords = std::make_shared<CountingPasswords>(ImapTestServer::password());
        ImapWorker::Setup setup = workerSetup(QString(), passwords, server);
        setup.openStore = [store](const QString&, QString*) {
            return std::unique_ptr<ImapStore>(std::make_unique<FakeImapStore>(store));
        };
        ImapWorker imap(setup, account);
        QVERIFY(eventually([&] { return imap.status().copyError == reason; }));
        QCOMPARE(imap.status().copiesWaiting, 1);

        store.copies->failFiling(QString());
        imap.wake();
        QVERIFY2(eventually([&] { return imap.status().copiesWaiting == 0; }),
                 qPrintable(imap.status().copyError));
        QCOMPARE(store.copies->filedIds(), QList<qint64>{id});
        ImapSession reader(account, passwords, trusting(server));
        const QList<Message> copies = messagesIn(reader, QStringLiteral("Sent"));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies[0].content, BounceFixtures::ordinary("one"));
    }

    // Reports in three shapes turn their rows "bounced" with the server's
    // reason; a report about a Message-ID never sent, a malformed report and
    // ordinary mail change nothing; a 50 MB report is read only in part;
    // nothing in the folders changes, and a second look reads nothing again.
    void bounces() {
        ImapTestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        OutboxFixture fixture;
        MailStore& store = *fixture.store;
        const QStringList addresses = {"ann@example.com", "bob@example.com", "cid@example.com",
                                       "dan@example.com", "eve@example.com"};
        const QList<SendoutRowEntry> rows = deliveredSendout(store, addresses);
        const qint64 sendout = rows[0].sendout;

        SmtpAccount account = accountFor(server);
        const QString bounceFolder = QStringLiteral("Rückläufer");
        account.imap.bounceFolder = bounceFolder;
        auto passwords = std::make_shared<CountingPasswords>(ImapTestServer::password());
        ImapSession writer(account, passwords, trusting(server));
        QVERIFY2(writer.open(), qPrintable(writer.error()));
        const QByteArray other = ImapMailboxName::quoted(ImapMailboxName::encode(bounceFolder));
        putReports(writer, other, addresses, rows);
        if (QTest::currentTestFailed())
            return;
        writer.close();

        ImapSession checker(account, passwords, trusting(server));
        const BounceCheck::Result result =
            BounceCheck::run(checker, store.imapState(), store.bounceMarks());
        QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors.join(' ')));
        QCOMPARE(result.bounced, 4);
        // Headers and the start of a few parts, never a whole message.
        qInfo("The check read %lld bytes from the server.", checker.bytesReceived());
        QVERIFY2(checker.bytesReceived() < 1024 * 1024,
                 qPrintable(QString::number(checker.bytesReceived())));

        verifyFirstFourBounced(store.ledger().sendoutRows(sendout));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(store.ledger().sendout(sendout)->refused, 4);

        // Nothing was marked read, moved or deleted.
        const QList<Message> inInbox = messagesIn(checker, QStringLiteral("INBOX"), false);
        QCOMPARE(inInbox.size(), 8);
        for (const Message& m : inInbox)
            QVERIFY(!m.flags.contains("\\Seen"));
        QCOMPARE(messagesIn(checker, bounceFolder).size(), 1);
        checker.close();

        // Looked at once: a second check reads no report again.
        ImapSession again(account, passwords, trusting(server));
        const BounceCheck::Result second =
            BounceCheck::run(again, store.imapState(), store.bounceMarks());
        QCOMPARE(second.examined, 0);
        QCOMPARE(second.bounced, 0);

        // With a report folder, a new report about a mail of the program is
        // moved there (the server offers MOVE); the others stay.
        QVERIFY(writer.open());
        QVERIFY(
            writer.append("\"INBOX\"", BounceFixtures::exim(addresses[4], rows[4].messageId), "()")
                .ok);
        writer.close();
        account.imap.reportFolder = QStringLiteral("Unzustellbar ✉");
        ImapSession mover(account, passwords, trusting(server));
        const BounceCheck::Result moving =
            BounceCheck::run(mover, store.imapState(), store.bounceMarks());
        QVERIFY2(moving.errors.isEmpty(), qPrintable(moving.errors.join(' ')));
        QCOMPARE(moving.bounced, 1);
        QCOMPARE(store.ledger().sendoutRows(sendout)[4].state, SendoutRowEntry::State::Bounced);
        QCOMPARE(messagesIn(mover, QStringLiteral("INBOX"), false).size(), 8);
        const QList<Message> moved = messagesIn(mover, account.imap.reportFolder);
        QCOMPARE(moved.size(), 1);
        QVERIFY(moved[0].content.contains("X-Failed-Recipients: eve@example.com"));
        QVERIFY(!moved[0].flags.contains("\\Seen"));
        mover.close();

        // The worker looks when asked, off the caller's thread.
        ImapWorker imap(workerSetup(fixture.path, passwords, server), account);
        QVERIFY(eventually([&] { return imap.status().lastBounceCheck.isValid(); }));
        QVERIFY(imap.status().bounceError.isEmpty());
        QCOMPARE(imap.status().bouncesFound, 0);
    }

    // Replies that ask to unsubscribe: one with the token made for its From
    // is taken (listed and moved), a forged one and a plain one the account
    // does not accept are passed over; nothing is deleted.
    void unsubscribeReplies() {
        ImapTestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        OutboxFixture fixture;
        MailStore& store = *fixture.store;
        SmtpAccount account = accountFor(server);
        account.imap.reportFolder = QStringLiteral("Reports");
        const QString sender = account.sender().comparableAddress();
        const QByteArray token =
            UnsubscribeToken::make(store.doNotMailList().unsubscribeKey(), "ann@example.com")
                .toLatin1();
        const auto reply = [&](const QByteArray& from, const QByteArray& subject) -> QByteArray {
            return "From: " + from + "\r\nTo: " + sender.toLatin1() + "\r\nSubject: " + subject +
                   "\r\nMessage-ID: <" + QByteArray::number(qHash(from + subject)) +
                   "@example.com>\r\n\r\nPlease take me off.\r\n";
        };
        auto passwords = std::make_shared<CountingPasswords>(ImapTestServer::password());
        ImapSession writer(account, passwords, trusting(server));
        QVERIFY2(writer.open(), qPrintable(writer.error()));
        for (const QByteArray& mail :
             {reply("Ann <ann@example.com>", "Re: unsubscribe " + token),
              reply("eve@example.net", "unsubscribe " + token),
              reply("bob@example.com", "unsubscribe"), BounceFixtures::ordinary("Hello")})
            QVERIFY(writer.append("\"INBOX\"", mail, "()").ok);
        writer.close();

        ImapSession checker(account, passwords, trusting(server));
        const BounceCheck::Result result =
            BounceCheck::run(checker, store.imapState(), store.bounceMarks(),
                             {&store.doNotMailList(), sender, false});
        QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors.join(' ')));
        QCOMPARE(result.unsubscribed, 1);
        QCOMPARE(store.doNotMailList().count(sender), qint64(1));
        const std::optional<DoNotMailEntry> ann =
            store.doNotMailList().find(sender, QStringLiteral("ann@example.com"));
        QVERIFY(ann);
        QCOMPARE(ann->reason, DoNotMailEntry::Reason::Unsubscribed);
        QCOMPARE(messagesIn(checker, QStringLiteral("INBOX"), false).size(), 3);
        const QList<Message> moved = messagesIn(checker, account.imap.reportFolder);
        QCOMPARE(moved.size(), 1);
        QVERIFY(moved[0].content.contains("From: Ann <ann@example.com>"));
        checker.close();
    }

    // A mailbox that cannot tell how far the Inbox was read: the check says
    // why and reads no report. Once it can, the report is recorded and the
    // folder marked as read up to it.
    void bouncesWithFailingMailbox() {
        ImapTestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const SmtpAccount account = accountFor(server);
        auto passwords = std::make_shared<CountingPasswords>(ImapTestServer::password());
        ImapSession writer(account, passwords, trusting(server));
        QVERIFY2(writer.open(), qPrintable(writer.error()));
        QVERIFY(writer.append("\"INBOX\"", BounceFixtures::ordinary("Before"), "()").ok);
        QVERIFY(writer
                    .append("\"INBOX\"",
                            BounceFixtures::rfc3464(QStringLiteral("ann@example.com"),
                                                    QStringLiteral("ours@example.org")),
                            "()")
                    .ok);
        writer.close();

        FakeImapStore store;
        store.bounces = std::make_shared<FakeBounceMarks>(QSet<QString>{"ours@example.org"});
        const QString reason = QStringLiteral("Cannot read the IMAP folder state: disk I/O error");
        store.folders->fail(reason);
        ImapSession checker(account, passwords, trusting(server));
        const BounceCheck::Result failed =
            BounceCheck::run(checker, store.imapState(), store.bounceMarks());
        QCOMPARE(failed.errors, QStringList{reason});
        QCOMPARE(failed.examined, 0);
        QVERIFY(store.bounces->asked().isEmpty());

        store.folders->fail(QString());
        const BounceCheck::Result result =
            BounceCheck::run(checker, store.imapState(), store.bounceMarks());
        QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors.join(' ')));
        QCOMPARE(result.examined, 1);
        QCOMPARE(result.bounced, 1);
        const QList<FakeBounceMarks::Mark> asked = store.bounces->asked();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].messageId, QStringLiteral("ours@example.org"));
        QCOMPARE(asked[0].recipient, QStringLiteral("ann@example.com"));
        const auto marks = store.folders->marks();
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.first().lastUid, qint64(2));
        checker.close();
    }
};

QTEST_GUILESS_MAIN(tst_ImapServer)
#include "tst_ImapServer.moc"
