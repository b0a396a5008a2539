#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>

namespace outlook {
class MailItem;
}
class MailSession;
class OutlookMailItem;

// Where Display of a mail item or a folder goes. By default it opens the
// item window (modal when asked) or the mail window, through the openers the
// component's registration installs (the windows sit above the objects that
// show them, so the objects know them only as these openers). A test sets a hook to
// receive the item or the folder instead, so no window opens:
//
//     MailDisplay::ItemOverride shown([&](outlook::MailItem& item, bool modal) {
//         item.setSubject("edited");   // what the user would have typed
//         item.Save();
//     });
//
// A hook may throw outlook::Error to make the Display call fail. Hooks are
// read on the user-interface thread only.
class MailDisplay {
public:
    using ItemHook = std::function<void(outlook::MailItem& item, bool modal)>;
    using FolderHook = std::function<void(qint16 folder)>;
    using ItemOpener = std::function<void(std::shared_ptr<OutlookMailItem> item, bool modal)>;
    using FolderOpener =
        std::function<void(const std::shared_ptr<MailSession>& session, qint16 folder)>;

    // Each gives back the hook it replaced; an empty hook restores the windows.
    static ItemHook setItemHook(ItemHook hook);
    static FolderHook setFolderHook(FolderHook hook);
    static const ItemHook& itemHook();
    static const FolderHook& folderHook();

    // The windows Display opens when no hook is set.
    static void setOpeners(ItemOpener item, FolderOpener folder);
    static const ItemOpener& itemOpener();
    static const FolderOpener& folderOpener();

    // Sets a hook while it lives and puts the previous one back afterwards.
    class ItemOverride {
    public:
        explicit ItemOverride(ItemHook hook) : m_previous(setItemHook(std::move(hook))) {}
        ~ItemOverride() { setItemHook(std::move(m_previous)); }
        ItemOverride(const ItemOverride&) = delete;
        ItemOverride& operator=(const ItemOverride&) = delete;

    private:
        ItemHook m_previous;
    };

    class FolderOverride {
    public:
        explicit FolderOverride(FolderHook hook) : m_previous(setFolderHook(std::move(hook))) {}
        ~FolderOverride() { setFolderHook(std::move(m_previous)); }
        FolderOverride(const FolderOverride&) = delete;
        FolderOverride& operator=(const FolderOverride&) = delete;

    private:
        FolderHook m_previous;
    };
};
