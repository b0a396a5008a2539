#include "platform/mail/MailDisplay.h"

namespace {

MailDisplay::ItemHook& storedItemHook() {
    static MailDisplay::ItemHook hook;
    return hook;
}

MailDisplay::FolderHook& storedFolderHook() {
    static MailDisplay::FolderHook hook;
    return hook;
}

} // namespace

MailDisplay::ItemHook MailDisplay::setItemHook(ItemHook hook) {
    return std::exchange(storedItemHook(), std::move(hook));
}

MailDisplay::FolderHook MailDisplay::setFolderHook(FolderHook hook) {
    return std::exchange(storedFolderHook(), std::move(hook));
}

const MailDisplay::ItemHook& MailDisplay::itemHook() {
    return storedItemHook();
}

const MailDisplay::FolderHook& MailDisplay::folderHook() {
    return storedFolderHook();
}
