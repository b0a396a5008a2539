#pragma once

#include <QDateTime>

// Times as the mailbox keeps them: milliseconds since the epoch, 0 for none.
namespace StoredTime {

qint64 toStored(const QDateTime& time);
// In UTC: a local time would look up the machine's time zone for each value
// read, which the delivery does for every mail. Shown, it is made local.
QDateTime fromStored(qint64 ms);

} // namespace StoredTime
