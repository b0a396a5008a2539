#pragma once

namespace outlook {
class Application;
}
class DraftList;

// Fills the list with the drafts of the Drafts folder, in the folder's order,
// and keeps the selection on the draft with the same entry id wherever it now
// stands; without it nothing is selected. False when the mail application
// failed (or is missing): the list then holds the drafts read until then,
// still paired entry by entry with their ids.
bool loadDraftList(outlook::Application* application, DraftList& list);
