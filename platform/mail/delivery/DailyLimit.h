#pragma once

#include <QDateTime>

// The day a daily limit counts in: the calendar day of the local time zone,
// as the user reads the clock. Times are given and returned in UTC.
namespace DailyLimit {

// The start of the day that holds now.
QDateTime dayStart(const QDateTime& now);
// The start of the day after.
QDateTime nextDay(const QDateTime& now);

} // namespace DailyLimit
