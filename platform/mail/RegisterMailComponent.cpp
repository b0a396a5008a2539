#include "platform/mail/RegisterMailComponent.h"

#include "platform/component/CreateObject.h"
#include "platform/mail/automation/MailDisplay.h"
#include "platform/mail/automation/MailProfile.h"
#include "platform/mail/automation/MailSession.h"
#include "platform/mail/automation/OutlookApplication.h"
#include "platform/mail/delivery/AccessTokens.h"
#include "platform/mail/delivery/PasswordSource.h"
#include "platform/mail/delivery/SmtpTransport.h"
#include "platform/mail/imap/ImapWorker.h"
#include "platform/mail/store/MailStore.h"
#include "platform/mail/windows/MailItemWindow.h"
#include "platform/mail/windows/MailWindow.h"

namespace {

std::shared_ptr<MailSession> openSession(const MailComponentOptions& options) {
    static std::weak_ptr<MailSession> live;
    if (auto session = live.lock())
        return session;
    QString error;
    const auto path = MailProfile::ensureStorePath(MailStore::defaultPath(), &error);
    if (!path)
        throw ComponentUnavailable(error);
    auto store = MailStore::open(*path, &error);
    if (!store)
        throw ComponentUnavailable(error);
    auto session = std::make_shared<MailSession>(std::move(store));
    auto passwords = std::make_shared<PasswordSource>();
    passwords->setAccessTokens(
        std::make_shared<AccessTokens>(std::make_shared<RefreshTokenStore>()));
    session->setPasswords(passwords);
    if (options.deliver) {
        const SmtpAccount account = MailProfile::readAccount();
        ImapWorker::Setup imapSetup;
        imapSetup.storePath = *path;
        imapSetup.openStore = [](const QString& path,
                                 QString* error) -> std::unique_ptr<ImapStore> {
            return MailStore::open(path, error);
        };
        imapSetup.passwords = passwords;
        imapSetup.sentCopyWait = ImapWorker::kSentCopyWait;
        imapSetup.changed = [raw = session.get()] {
            raw->changedElsewhere();
        };
        session->setImap(std::make_unique<ImapWorker>(std::move(imapSetup), account));

        DeliveryWorker::Setup setup;
        setup.storePath = *path;
        setup.makeTransport = options.makeTransport;
        if (!setup.makeTransport) {
            setup.makeTransport = [passwords](const SmtpAccount& account) {
                return std::make_unique<SmtpTransport>(account, passwords);
            };
        }
        setup.retryDelay = options.retryDelay;
        // The session outlives its worker, which is stopped first when the
        // session goes.
        // A delivered mail may leave a copy for the IMAP Sent folder.
        setup.changed = [raw = session.get(), imap = session->imap()] {
            raw->changedElsewhere();
            imap->wake();
        };
        session->setDelivery(std::make_unique<DeliveryWorker>(std::move(setup), account));
    }
    live = session;
    return session;
}

void openItemWindow(std::shared_ptr<OutlookMailItem> item, bool modal) {
    MailItemWindow::showItem(std::move(item), modal);
}

void openFolderWindow(const std::shared_ptr<MailSession>& session, qint16 folder) {
    MailWindow::showFolder(session, folder);
}

} // namespace

void RegisterMailComponent(MailComponentOptions options) {
    MailDisplay::setOpeners(&openItemWindow, &openFolderWindow);
    RegisterComponent(QStringLiteral("Outlook.Application"), [options]() -> ComponentPtr {
        return std::make_shared<OutlookApplication>(openSession(options));
    });
}
