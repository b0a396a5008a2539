#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace outlook {
class Application;
}

// Opens a draft in the mail application's item window so the user can edit
// it, and returns when the user has closed the window.
namespace DraftEditor {

enum class Outcome {
    Closed,  // the draft was shown and the user closed it
    Missing, // the mail application has no item with that entry id
    Failed,  // the mail application failed, or no draft was given
};

// beforeDisplay runs just before the item window opens.
Outcome edit(outlook::Application* application, const std::optional<QString>& entryId,
             const std::function<void()>& beforeDisplay);

} // namespace DraftEditor
