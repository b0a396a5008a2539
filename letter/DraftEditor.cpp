#include "letter/DraftEditor.h"

#include "letter/Outlook.h"
#include "letter/OutlookCalls.h"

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
