#pragma once

class frmMain;

// Page 3's work with the mail application, under the busy window; every
// failure is told to the user here.

// Page 2 to 3: lists the drafts, keeping the selected one selected.
bool LoadDraftListStep(frmMain& wizard);
// Page 3 to 4: a draft with a subject must be selected.
bool DraftSelectedStep(frmMain& wizard);
// Adds the sample draft, then lists the drafts again by stepping the wizard
// back to page 2 and forward to page 3.
void CreateSampleDraftStep(frmMain& wizard);
// Shows the selected draft in the item window until the user closes it.
void EditDraftStep(frmMain& wizard);
