#include "platform/mail/RegisterMailComponent.h"

#include "platform/component/CreateObject.h"
#include "platform/mail/MailProfile.h"
#include "platform/mail/MailSession.h"
#include "platform/mail/OutlookApplication.h"

namespace {

std::shared_ptr<MailSession> openSession() {
    static std::weak_ptr<MailSession> live;
    if (auto session = live.lock())
        return session;
    const auto path = MailProfile::ensureStorePath(MailStore::defaultPath());
    if (!path)
        return nullptr;
    auto store = MailStore::open(*path);
    if (!store)
        return nullptr;
    auto session = std::make_shared<MailSession>(std::move(store));
    live = session;
    return session;
}

} // namespace

void RegisterMailComponent() {
    RegisterComponent(QStringLiteral("Outlook.Application"), []() -> ComponentPtr {
        auto session = openSession();
        if (!session)
            return nullptr;
        return std::make_shared<OutlookApplication>(std::move(session));
    });
}
