#pragma once

// Offered beside outlook::MailItem by an item that can be shown as the
// sample of a sendout, whose window then offers to send that letter to the
// user as a test; found by asking the item for it. An item without it is
// shown with Display.
class SampleDisplay {
public:
    virtual ~SampleDisplay() = default;
    // As Display(true): returns when the user has closed the item window.
    virtual void DisplaySample() = 0;
};
