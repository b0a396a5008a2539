#include "platform/mail/automation/MailDisplay.h"

namespace {

MailDisplay::ItemHook& storedItemHook() {
    static MailDisplay::ItemHook hook;
    return hook;
}

MailDisplay::FolderHook& storedFolderHook() {
    static MailDisplay::FolderHook hook;
    return hook;
}

MailDisplay::ItemOpener& storedItemOpener() {
    static MailDisplay::ItemOpener opener;
    return opener;
}

MailDisplay::FolderOpener& storedFolderOpener() {
    static MailDisplay::FolderOpener opener;
    return opener;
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

void MailDisplay::setOpeners(ItemOpener item, FolderOpener folder) {
    storedItemOpener() = std::move(item);
    storedFolderOpener() = std::move(folder);
}

const MailDisplay::ItemOpener& MailDisplay::itemOpener() {
    return storedItemOpener();
}

const MailDisplay::FolderOpener& MailDisplay::folderOpener() {
    return storedFolderOpener();
}
