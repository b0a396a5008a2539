#include "platform/mail/delivery/DailyLimit.h"

namespace DailyLimit {

QDateTime dayStart(const QDateTime& now) {
    return now.toLocalTime().date().startOfDay().toUTC();
}

QDateTime nextDay(const QDateTime& now) {
    return now.toLocalTime().date().addDays(1).startOfDay().toUTC();
}

} // namespace DailyLimit
