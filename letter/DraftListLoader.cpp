#include "letter/DraftListLoader.h"

#include "letter/DraftList.h"
#include "letter/Outlook.h"
#include "letter/OutlookCalls.h"

#include <optional>

bool loadDraftList(outlook::Application* application, DraftList& list) {
    try {
        auto drafts = outlook::DefaultFolder(application, outlook::olFolderDrafts);

        const std::optional<QString> remembered = list.SelectedEntryId();
        list.Clear();

        const int count = outlook::Required(drafts->Items())->Count();
        for (int i = 1; i <= count; ++i) {
            auto item = outlook::Required(outlook::Required(drafts->Items())->Item(i));
            // Both are read before either is added, so a failure leaves no
            // subject without its id.
            const QString subject = item->Subject();
            const QString entryId = item->EntryID();
            list.Append(subject, entryId);
        }

        list.SetListIndex(-1);
        if (remembered) {
            for (int k = 0; k < list.ListCount(); ++k) {
                if (DraftList::EntryIdAt(list.Tag(), k) == *remembered) {
                    list.SetListIndex(k);
                    break;
                }
            }
        }
        return true;
    } catch (const outlook::Error&) {
        return false;
    }
}
