#include "letter/Outlook.h"
#include "letter/SendoutRecord.h"
#include "letter/UnsubscribeToken.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/automation/MailProfile.h"
#include "platform/mail/automation/OutlookMailItem.h"
#include "platform/mail/store/MailStore.h"
#include "sendout/SendoutRun.h"
#include "source/TextFileRecordSource.h"

#include "ParsedMessage.h"
#include "SendoutMailbox.h"
#include "SendoutTestSupport.h"
#include "SmtpTestServer.h"

#include <QTest>

#include <algorithm>

using State = SendoutRowEntry::State;
using Reason = DoNotMailEntry::Reason;

namespace {

const QString kSender = QStringLiteral("letters@example.org");

// A home whose mail profile sends to a real SMTP server on 127.0.0.1, the
// real mail component delivering to it, and a draft.
struct ServedMailbox {
    TestHome home;
    SmtpTestServer server;
    std::unique_ptr<SendoutMailbox> mailbox;
    QString why;

    explicit ServedMailbox(const QStringList& serverOptions = {}) : server(serverOptions) {
        if (!server.isRunning()) {
            why = server.errorText();
            return;
        }
        SmtpAccount account;
        account.host = QStringLiteral("127.0.0.1");
        account.port = server.port();
        account.security = SmtpAccount::Security::None;
        account.senderAddress = kSender;
        if (!MailProfile::ensureStorePath(MailStore::defaultPath(), &why) ||
            !MailProfile::writeAccount(account, &why))
            return;
        mailbox = std::make_unique<SendoutMailbox>();
    }

    // Runs a sendout of the rows (name, address, copies and code cut at tabs, with a header, the
    // third column the copies), consulting the do-not-mail list unless told
    // not to. Gives the mails queued and the rows skipped.
    std::pair<qint64, qint64> send(const QByteArray& rows, bool ignoreList = false) {
        const QString path = writeReceiverFile(home, "Name\tEMail\tCopy\tCode\r\n" + rows);
        SendoutRun::Setup setup;
        setup.outlook = mailbox->app;
        setup.draftEntryId = mailbox->draftId;
        setup.sourceSettings = ReceiverSourceSettings::textFile(path, QStringLiteral("\r\n"),
                                                                QStringLiteral("\t"), true);
        setup.source = std::make_unique<TextFileRecordSource>(setup.sourceSettings);
        setup.columnNames = {"FirstName", "EMail", "Copy", "Code"};
        setup.emailColumn = 2;
        setup.roles.cc = 3;
        auto& recording = dynamic_cast<SendoutRecording&>(*mailbox->app);
        setup.record = recording.newSendoutRecord();
        if (!ignoreList)
            setup.doNotMail = recording.newDoNotMailCheck();
        RecordingUi ui;
        FakeClock clock;
        SequenceMeasures measures({0.0}, {1e9});
        SendoutRun run(ui, clock, measures);
        if (run.run(std::move(setup)) != SendoutRun::Outcome::Completed ||
            ui.messages != QStringList{SendoutRun::kSucceeded})
            return {-1, -1};
        return {run.lngSent, run.lngSkipped};
    }

    std::unique_ptr<MailStore> store() const { return MailStore::open(MailStore::defaultPath()); }

    // The rows of the latest sendout.
    QList<SendoutRowEntry> lastRows() const {
        auto s = store();
        const QList<SendoutEntry> sendouts = s->ledger().sendouts();
        return sendouts.isEmpty() ? QList<SendoutRowEntry>()
                                  : s->ledger().sendoutRows(sendouts.last().id);
    }
    State stateOf(int row) const { return lastRows().value(row - 1).state; }
    std::optional<DoNotMailEntry> listed(const QString& address) const {
        return store()->doNotMailList().find(kSender, address);
    }
};

} // namespace

// The sender's do-not-mail list in the sendout, over the real mail component
// delivering to a real SMTP server: what the server refuses for good and
// what bounces joins the list, and later sendouts leave it out.
class tst_DoNotMailSendout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { RegisterMailComponent(); }
    void refusedForGoodIsNotMailedAgain_data();
    void refusedForGoodIsNotMailedAgain();
    void bouncedIsNotMailedAgain();
    void listedCopyIsLeftOutOfTheMail();
    void ignoringTheListMailsEveryone();
    void replyHeaderCarriesTheRecipientsToken();
};

void tst_DoNotMailSendout::refusedForGoodIsNotMailedAgain_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<State>("state");
    QTest::addColumn<bool>("listed");
    QTest::newRow("5xx") << "550 5.1.1 No such user" << State::Refused << true;
    QTest::newRow("4xx") << "451 4.7.1 Try again later" << State::Waiting << false;
}

void tst_DoNotMailSendout::refusedForGoodIsNotMailedAgain() {
    QFETCH(QString, reply);
    QFETCH(State, state);
    QFETCH(bool, listed);
    ServedMailbox mail({"--rcpt-reply", reply, "--refuse", "cy@"});
    QVERIFY2(mail.mailbox, qPrintable(mail.why));
    const QByteArray rows = "Ann\tann@example.org\t\tA\r\nCy\tcy@EXAMPLE.org\t\tC\r\n";
    QCOMPARE(mail.send(rows), std::pair(2LL, 0LL));
    QTRY_COMPARE_WITH_TIMEOUT(mail.stateOf(2), state, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(mail.stateOf(1), State::Sent, 20000);
    QCOMPARE(mail.listed(QStringLiteral("ann@example.org")).has_value(), false);
    const std::optional<DoNotMailEntry> entry = mail.listed(QStringLiteral("cy@example.org"));
    QCOMPARE(entry.has_value(), listed);
    if (!listed)
        return;
    QCOMPARE(entry->reason, Reason::Refused);
    QVERIFY2(entry->detail.contains(QLatin1String("5.1.1")), qPrintable(entry->detail));
    QCOMPARE(entry->row, qint64(2));
    QVERIFY(entry->sendout != 0);

    // The next sendout skips the row, counts it and says why.
    QCOMPARE(mail.send(rows), std::pair(1LL, 1LL));
    const QList<SendoutRowEntry> second = mail.lastRows();
    // The delivery may have taken Ann's mail already.
    QVERIFY(second.value(0).state == State::Queued || second.value(0).state == State::Sent);
    QCOMPARE(second.value(1).state, State::SkippedDoNotMail);
    QVERIFY(second.value(1).item.isEmpty());
    QVERIFY2(second.value(1).reply.contains(QLatin1String("refused by the server")),
             qPrintable(second.value(1).reply));
    QCOMPARE(SendoutRowEntry::stateName(State::SkippedDoNotMail),
             QStringLiteral("skipped-do-not-mail"));
}

void tst_DoNotMailSendout::bouncedIsNotMailedAgain() {
    ServedMailbox mail;
    QVERIFY2(mail.mailbox, qPrintable(mail.why));
    const QByteArray rows = "Ann\tann@example.org\t\tA\r\nDi\tdi@example.org\t\tD\r\n";
    QCOMPARE(mail.send(rows), std::pair(2LL, 0LL));
    QTRY_COMPARE_WITH_TIMEOUT(mail.stateOf(2), State::Sent, 20000);
    const SendoutRowEntry di = mail.lastRows().value(1);
    // A report that the mail to Di failed for good, as the bounce check files it.
    QVERIFY(mail.store()->bounceMarks().markBounced(di.messageId, QStringLiteral("di@example.org"),
                                                    QDateTime::currentDateTimeUtc(),
                                                    QStringLiteral("5.2.1 mailbox disabled")));
    const std::optional<DoNotMailEntry> entry = mail.listed(QStringLiteral("di@example.org"));
    QVERIFY(entry);
    QCOMPARE(entry->reason, Reason::Bounced);
    QCOMPARE(entry->row, qint64(2));

    QCOMPARE(mail.send(rows), std::pair(1LL, 1LL));
    QCOMPARE(mail.stateOf(2), State::SkippedDoNotMail);
}

void tst_DoNotMailSendout::listedCopyIsLeftOutOfTheMail() {
    ServedMailbox mail;
    QVERIFY2(mail.mailbox, qPrintable(mail.why));
    DoNotMailEntry boss;
    boss.sender = kSender;
    boss.address = QStringLiteral("Boss <boss@Example.ORG>");
    boss.reason = Reason::Added;
    QCOMPARE(mail.store()->doNotMailList().add({boss}).added, qint64(1));

    QCOMPARE(mail.send("Ann\tann@example.org\tboss@example.org; desk@example.org\tA\r\n"),
             std::pair(1LL, 0LL));
    QTRY_COMPARE_WITH_TIMEOUT(mail.stateOf(1), State::Sent, 20000);
    const SendoutRowEntry ann = mail.lastRows().value(0);
    QVERIFY2(ann.note.contains(QLatin1String("boss@example.org")), qPrintable(ann.note));
    const QList<SmtpTestServer::Received> received = mail.server.received();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0].to, (QStringList{"ann@example.org", "desk@example.org"}));
    const ParsedMessage message = ParsedMessage::parse(received[0].content);
    QVERIFY(!received[0].content.contains("boss@"));
    QCOMPARE(message.subject, QStringLiteral("Offer for Ann"));
}

void tst_DoNotMailSendout::ignoringTheListMailsEveryone() {
    ServedMailbox mail;
    QVERIFY2(mail.mailbox, qPrintable(mail.why));
    QList<DoNotMailEntry> entries;
    for (const char* address : {"ann@example.org", "boss@example.org"}) {
        DoNotMailEntry entry;
        entry.sender = kSender;
        entry.address = QString::fromLatin1(address);
        entry.reason = Reason::Unsubscribed;
        entries << entry;
    }
    mail.store()->doNotMailList().add(entries);
    const QByteArray rows =
        "Ann\tann@example.org\tboss@example.org\tA\r\nBo\tbo@example.org\t\tB\r\n";
    QCOMPARE(mail.send(rows, true), std::pair(2LL, 0LL));
    QTRY_COMPARE_WITH_TIMEOUT(mail.server.received().size(), 2, 20000);
    // The lanes may hand the two mails over in either order.
    QList<QStringList> to;
    for (const SmtpTestServer::Received& received : mail.server.received())
        to << received.to;
    std::sort(to.begin(), to.end());
    QCOMPARE(to, (QList<QStringList>{{"ann@example.org", "boss@example.org"}, {"bo@example.org"}}));
    // Told nothing, the list holds.
    QCOMPARE(mail.send(rows), std::pair(1LL, 1LL));
    QCOMPARE(mail.stateOf(1), State::SkippedDoNotMail);
}

void tst_DoNotMailSendout::replyHeaderCarriesTheRecipientsToken() {
    ServedMailbox mail;
    QVERIFY2(mail.mailbox, qPrintable(mail.why));
    auto ns = mail.mailbox->ns;
    auto draft =
        std::dynamic_pointer_cast<OutlookMailItem>(ns->GetItemFromID(mail.mailbox->draftId));
    QVERIFY(draft);
    Unsubscribe byReply;
    byReply.kind = Unsubscribe::Kind::Reply;
    draft->setUnsubscribeHeader(byReply);
    draft->Save();

    QCOMPARE(mail.send("Ann\tAnn@Example.org\t\tA\r\n"), std::pair(1LL, 0LL));
    QTRY_COMPARE_WITH_TIMEOUT(mail.server.received().size(), 1, 20000);
    const QByteArray content = mail.server.received()[0].content;
    const QByteArray head = content.left(content.indexOf("\r\n\r\n"));
    const QByteArray prefix =
        "\r\nList-Unsubscribe: <mailto:letters@example.org?subject=unsubscribe%20";
    const qsizetype at = head.indexOf(prefix);
    QVERIFY2(at >= 0, head.constData());
    const QByteArray rest = head.mid(at + prefix.size());
    const QString token = QString::fromLatin1(rest.left(rest.indexOf('>')));
    QVERIFY(UnsubscribeToken::hasShape(token));
    const QByteArray key = mail.store()->doNotMailList().unsubscribeKey();
    QVERIFY(UnsubscribeToken::verify(key, token, QStringLiteral("Ann@example.org")));
    QVERIFY(!UnsubscribeToken::verify(key, token, QStringLiteral("bob@example.org")));
    // Not a link of one click: that is for web addresses.
    QVERIFY(!head.contains("List-Unsubscribe-Post"));
}

QTEST_GUILESS_MAIN(tst_DoNotMailSendout)
#include "tst_DoNotMailSendout.moc"
