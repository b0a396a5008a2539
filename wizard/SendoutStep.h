#pragma once

#include "wizard/DraftComboList.h"

#include "wizard/PageWork.h"

class MailboxMeasures;
class frmMain;

// The entry ids of the draft list, each followed by ";", kept in this
// dynamic property of lstSDDrafts in the order of its entries.
inline constexpr const char* kDraftEntryIdsProperty = DraftComboList::kTagProperty;

// Finish: sends one merged copy of the selected draft to every row of the
// receiver source under the busy window, and leaves the wizard on page 5.
// The mailbox guard uses the given measures.
void RunSendoutStep(frmMain& wizard, const ReceiverSourceSettings& source,
                    const MailboxMeasures& measures);
