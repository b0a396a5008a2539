#include "mail/DraftEditor.h"

#include "mail/Outlook.h"
#include "mail/OutlookCalls.h"

namespace DraftEditor {

Outcome edit(outlook::Application* application, const std::optional<QString>& entryId,
             const std::function<void()>& beforeDisplay) {
    try {
        auto ns = outlook::MapiNamespace(application);
        if (!entryId)
            return Outcome::Failed;
        auto draft = ns->GetItemFromID(*entryId);
        if (!draft)
            return Outcome::Missing;
        if (beforeDisplay)
            beforeDisplay();
        draft->Display(true);
        return Outcome::Closed;
    } catch (const outlook::Error&) {
        return Outcome::Failed;
    }
}

} // namespace DraftEditor
