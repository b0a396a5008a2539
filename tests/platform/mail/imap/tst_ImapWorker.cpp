#include "platform/mail/imap/ImapWorker.h"

#include "FakeImapStore.h"

#include <QTest>

// The IMAP worker's handling of its mailbox, with the mailbox in memory and
// no IMAP server set up: what it reports when the mailbox fails it.
class tst_ImapWorker : public QObject {
    Q_OBJECT

private:
    static ImapWorker::Setup setupOver(ImapWorker::StoreOpener open) {
        ImapWorker::Setup setup;
        setup.storePath = QStringLiteral("/nowhere/mailbox.pst");
        setup.openStore = std::move(open);
        setup.bounceInterval = std::chrono::hours(1);
        return setup;
    }

    template <class Condition> static bool eventually(Condition condition) {
        return QTest::qWaitFor(condition, 10000);
    }

private slots:
    // A mailbox the worker cannot open is its problem, with the reason; it
    // does nothing else until it is stopped.
    void mailboxThatCannotBeOpened() {
        QString askedFor;
        ImapWorker imap(setupOver([&askedFor](const QString& path, QString* error) {
                            askedFor = path;
                            *error = QStringLiteral("The mailbox %1 is damaged.").arg(path);
                            return std::unique_ptr<ImapStore>();
                        }),
                        SmtpAccount());
        QVERIFY(eventually([&] { return !imap.status().problem.isEmpty(); }));
        QCOMPARE(imap.status().problem,
                 QStringLiteral("The mailbox /nowhere/mailbox.pst is damaged."));
        QCOMPARE(askedFor, QStringLiteral("/nowhere/mailbox.pst"));
    }

    // Copies that cannot be counted show the mailbox's reason; once they
    // can, the count is shown again.
    void copiesThatCannotBeRead() {
        FakeImapStore store;
        const QString reason = QStringLiteral("Cannot read the sent copies: disk I/O error");
        store.copies->failReading(reason);
        ImapWorker imap(setupOver([store](const QString&, QString*) {
                            return std::unique_ptr<ImapStore>(
                                std::make_unique<FakeImapStore>(store));
                        }),
                        SmtpAccount());
        QVERIFY(eventually([&] { return imap.status().copyError == reason; }));
        QCOMPARE(imap.status().copiesWaiting, 0);
        QVERIFY(imap.status().problem.isEmpty());

        store.copies->failReading(QString());
        store.copies->add(QStringLiteral("one@example.com"), "Subject: one\r\n\r\n");
        store.copies->add(QStringLiteral("two@example.com"), "Subject: two\r\n\r\n");
        imap.wake();
        QVERIFY(eventually([&] { return imap.status().copiesWaiting == 2; }));
        QVERIFY(store.copies->filedIds().isEmpty()); // no server to file them in
    }
};

QTEST_GUILESS_MAIN(tst_ImapWorker)
#include "tst_ImapWorker.moc"
