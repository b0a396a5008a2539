#pragma once

// Registers the mail component under "Outlook.Application". Each creation
// finds the mailbox through the mail profile (writing a default profile and
// creating the mailbox on first use), opens it and starts delivery; it gives
// null when the mailbox cannot be opened. While one application object
// lives, further creations share its mailbox and its delivery.
void RegisterMailComponent();
