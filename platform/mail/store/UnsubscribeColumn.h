#pragma once

#include "letter/Unsubscribe.h"

#include <QString>

// An item's unsubscribe header as the mailbox keeps it in one column: empty
// for none, else a small JSON object with the kind, the web address and the
// token. A value that does not read is none.
namespace UnsubscribeColumn {

QString write(const Unsubscribe& unsubscribe);
Unsubscribe read(const QString& text);

} // namespace UnsubscribeColumn
