#include "sendout/ProgressEstimate.h"

#include <cmath>

ProgressEstimate::ProgressEstimate(double startSeconds, double startFraction)
    : m_startSeconds(startSeconds), m_startFraction(startFraction) {}

std::optional<double> ProgressEstimate::secondsLeft(double fraction, double nowSeconds) const {
    const double done = fraction - m_startFraction;
    const double elapsed = nowSeconds - m_startSeconds;
    if (done <= 0.0 || elapsed <= 0.0)
        return std::nullopt;
    return std::max(0.0, elapsed * (1.0 - fraction) / done);
}

QString ProgressEstimate::TimeLeftText(double seconds) {
    if (seconds < 60.0)
        return QStringLiteral("Less than a minute left");
    const auto minutes = qint64(std::ceil(seconds / 60.0));
    const auto unit = [](qint64 n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    if (minutes < 60)
        return QStringLiteral("About %1 left").arg(unit(minutes, "minute", "minutes"));
    const QString hours = unit(minutes / 60, "hour", "hours");
    if (minutes % 60 == 0)
        return QStringLiteral("About %1 left").arg(hours);
    return QStringLiteral("About %1 %2 left").arg(hours, unit(minutes % 60, "minute", "minutes"));
}
