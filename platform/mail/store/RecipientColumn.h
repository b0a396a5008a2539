#pragma once

#include "address/Mailbox.h"

#include <QString>

// How the mailbox keeps a list of mailboxes in one column: a JSON array of
// objects with the name and address as written and the envelope address the
// recipient rule gave (absent when the mailbox is not usable). Reading it
// back runs no rule again.
namespace RecipientColumn {

QString write(const MailboxList& mailboxes);
// An unreadable value gives an empty list.
MailboxList read(const QString& stored);

} // namespace RecipientColumn
