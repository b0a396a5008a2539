#pragma once

#include "wizard/DraftComboList.h"

#include "wizard/PageWork.h"

class Clock;
class MailboxMeasures;
class frmMain;

// The entry ids of the draft list, each followed by ";", kept in this
// dynamic property of lstSDDrafts in the order of its entries.
inline constexpr const char* kDraftEntryIdsProperty = DraftComboList::kTagProperty;

// Finish: sends one merged copy of the selected draft to every row of the
// receiver source under the busy window, and leaves the wizard on page 5.
// The defaults are the steady clock and the mailbox file's own measures.
void RunSendoutStep(frmMain& wizard, const ExpandedSeparators& separators,
                    const Clock* clock = nullptr, const MailboxMeasures* measures = nullptr);
