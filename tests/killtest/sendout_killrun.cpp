// One life of the program for the kill test: the real mail component (its
// mailbox, its record of the sendouts and its delivery to an SMTP server)
// and a sendout of a receiver file, as Finish runs it, without the windows.
// The kill test starts it again and again and kills it at random moments.
//
//   sendout_killrun HOME PORT setup         writes the account and the draft
//   sendout_killrun HOME PORT run FILE [PACE]
//                                           sends FILE (continuing an unfinished
//                                           sendout), at most PACE rows a second
//                                           when given, then waits until the
//                                           Outbox is empty; a FILE whose
//                                           latest sendout completed is only
//                                           delivered
//   sendout_killrun HOME PORT deliver       only waits until the Outbox is empty
//
// HOME is made the program's home (mailbox, registry); PORT is the SMTP
// server's on 127.0.0.1. Prints "queued" once the sendout has ended and
// "delivered" once the Outbox is empty; exits with 0 then.

#include "letter/Outlook.h"
#include "letter/SendoutRecord.h"
#include "platform/component/CreateObject.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/automation/MailProfile.h"
#include "platform/mail/delivery/SmtpAccount.h"
#include "platform/mail/store/MailStore.h"
#include "sendout/SendoutRun.h"
#include "sendout/SendoutUi.h"
#include "sendout/SteadyClock.h"
#include "source/ReceiverSourceSettings.h"
#include "source/RecordSource.h"

#include "FixedMeasures.h"
#include "NamedMakers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QThread>

#include <cstdio>

namespace {

// Answers as a user who wants every row sent once: continue what did not
// finish, never stop.
class ContinuingUi : public SendoutUi {
public:
    // pace: rows per second at most, 0 for none.
    explicit ContinuingUi(int pace) : m_pace(pace) { m_clock.start(); }
    void setCaption(const QString&) override {}
    // Every tenth mail: holds the run to its pace, as a slow source would.
    void processEvents() override {
        if (m_pace <= 0)
            return;
        m_mails += 10;
        const qint64 due = m_mails * 1000 / m_pace;
        if (due > m_clock.elapsed())
            QThread::msleep(quint64(due - m_clock.elapsed()));
    }
    bool escPressed() const override { return false; }
    void clearEsc() override {}
    bool askStop() override { return false; }
    ContinueAnswer askContinue() override {
        std::puts("continuing");
        std::fflush(stdout);
        return ContinueAnswer::Continue;
    }
    void critical(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void information(const QString& text) override { std::printf("%s\n", qPrintable(text)); }
    void completed() override {}

private:
    int m_pace;
    qint64 m_mails = 0;
    QElapsedTimer m_clock;
};

// True when the latest sendout of the file completed: a kill between its end
// and the word "queued" must not make the next life send the file again.
bool completedBefore(const QString& receivers) {
    const std::unique_ptr<MailStore> store = MailStore::open(MailStore::defaultPath());
    if (!store)
        return false;
    const QList<SendoutEntry> sendouts = store->ledger().sendouts();
    for (auto it = sendouts.crbegin(); it != sendouts.crend(); ++it)
        if (it->source == receivers)
            return it->ending == SendoutEntry::Ending::Completed;
    return false;
}

void makeHome(const QString& home) {
    QDir(home).mkpath(QStringLiteral("data"));
    QDir(home).mkpath(QStringLiteral("config"));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toLocal8Bit());
    qputenv("LETTERLOOM_REGISTRY_DIR", (home + QStringLiteral("/registry")).toLocal8Bit());
}

int fail(const QString& why) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 2;
}

int setup(const QString& home, quint16 port) {
    SmtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = port;
    account.security = SmtpAccount::Security::None;
    account.senderAddress = QStringLiteral("letters@example.org");
    QString why;
    if (!MailProfile::ensureStorePath(MailStore::defaultPath(), &why) ||
        !MailProfile::writeAccount(account, &why))
        return fail(why);
    auto app = CreateObjectAs<outlook::Application>(QStringLiteral("Outlook.Application"));
    if (!app)
        return fail(QStringLiteral("no mail component"));
    auto draft = app->GetNamespace(QStringLiteral("MAPI"))
                     ->GetDefaultFolder(outlook::olFolderDrafts)
                     ->Items()
                     ->Add();
    draft->setSubject(QStringLiteral("Your code, [Name]"));
    draft->setHTMLBody(QStringLiteral("<p>Dear [Name], your code is [Code].</p>"));
    draft->Save();
    QSaveFile file(home + QStringLiteral("/draft-id"));
    if (!file.open(QIODevice::WriteOnly) || file.write(draft->EntryID().toUtf8()) < 0 ||
        !file.commit())
        return fail(QStringLiteral("cannot keep the draft's entry id"));
    std::printf("%s\n", qPrintable(MailStore::defaultPath()));
    return 0;
}

// Delivery runs on the component's own thread; waits for the Outbox to empty.
int waitForDelivery(outlook::Application& app) {
    auto outbox =
        app.GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::olFolderOutbox);
    for (int waited = 0; outbox->Items()->Count() > 0; ++waited) {
        if (waited > 6000)
            return fail(QStringLiteral("the Outbox did not empty"));
        QThread::msleep(50);
    }
    std::puts("delivered");
    std::fflush(stdout);
    return 0;
}

int run(const QString& home, const QString& receivers, int pace) {
    QFile idFile(home + QStringLiteral("/draft-id"));
    if (!idFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("run setup first"));
    const QString draftId = QString::fromUtf8(idFile.readAll());

    auto app = CreateObjectAs<outlook::Application>(QStringLiteral("Outlook.Application"));
    auto* recording = dynamic_cast<SendoutRecording*>(app.get());
    if (!app || !recording)
        return fail(QStringLiteral("no mail component with a record"));
    if (completedBefore(receivers)) {
        std::puts("queued");
        std::fflush(stdout);
        return waitForDelivery(*app);
    }

    SendoutRun::Setup setup;
    setup.outlook = app;
    setup.draftEntryId = draftId;
    setup.sourceSettings = ReceiverSourceSettings::textFile(receivers, QStringLiteral("\n"),
                                                            QStringLiteral(";"), true);
    setup.source = RecordSource::create(setup.sourceSettings, NamedConnectionMaker());
    setup.columnNames = {QStringLiteral("Name"), QStringLiteral("EMail"), QStringLiteral("Code")};
    setup.emailColumn = 2;
    setup.record = recording->newSendoutRecord();

    ContinuingUi ui(pace);
    SteadyClock clock;
    // The sendout never pauses for the mailbox here: the test is about kills.
    FixedMeasures measures(0, 1e12);
    const SendoutRun::Outcome outcome = SendoutRun(ui, clock, measures).run(std::move(setup));
    if (outcome != SendoutRun::Outcome::Completed)
        return fail(QStringLiteral("the sendout did not complete"));
    std::puts("queued");
    std::fflush(stdout);
    return waitForDelivery(*app);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 4)
        return fail(
            QStringLiteral("usage: sendout_killrun HOME PORT setup|run FILE [PACE]|deliver"));
    const QString home = QDir(args[1]).absolutePath();
    makeHome(home);
    RegisterMailComponent();
    const quint16 port = quint16(args[2].toUInt());
    if (args[3] == QLatin1String("setup"))
        return setup(home, port);
    if (args[3] == QLatin1String("run") && (args.size() == 5 || args.size() == 6))
        return run(home, args[4], args.size() == 6 ? args[5].toInt() : 0);
    if (args[3] == QLatin1String("deliver")) {
        auto app = CreateObjectAs<outlook::Application>(QStringLiteral("Outlook.Application"));
        return app ? waitForDelivery(*app) : fail(QStringLiteral("no mail component"));
    }
    return fail(QStringLiteral("usage: sendout_killrun HOME PORT setup|run FILE [PACE]|deliver"));
}
