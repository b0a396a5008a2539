#include "sendout/SendoutStatistics.h"

#include <cmath>

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

QString figures(qint64 sent, qint64 skipped, double seconds, const QLocale& locale,
                qint64 alreadySent) {
    QString already;
    if (alreadySent != 0)
        already = QString::number(alreadySent) + QStringLiteral(" items already sent, ");
    return QString::number(sent) + QStringLiteral(" items sent, ") + QString::number(skipped) +
           QStringLiteral(" items skipped, ") + already + SendoutStatistics::ElapsedText(seconds) +
           QStringLiteral(" elapsed time, ") + SendoutStatistics::RateText(sent, seconds, locale) +
           QStringLiteral(" items/sec. ");
}

} // namespace

namespace SendoutStatistics {

QString ElapsedText(double seconds) {
    constexpr qint64 kDay = 24 * 60 * 60;
    qint64 whole = std::llround(std::max(0.0, seconds));
    whole %= kDay;
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600, 2, 10, QLatin1Char('0'))
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString RateText(qint64 sent, double seconds, const QLocale& locale) {
    const double divisor = seconds < 1.0 ? 1.0 : seconds;
    return locale.toString(double(sent) / divisor, 'f', 2);
}

QString Running(qint64 sent, qint64 skipped, double seconds, const QLocale& locale,
                qint64 alreadySent) {
    return QStringLiteral("Sending Mails") + kLineBreak +
           figures(sent, skipped, seconds, locale, alreadySent) + kLineBreak +
           QStringLiteral("Press ESC to stop");
}

QString Final(qint64 sent, qint64 skipped, double seconds, const QLocale& locale,
              qint64 alreadySent) {
    return QStringLiteral("Finished! Statistics:") + kLineBreak +
           figures(sent, skipped, seconds, locale, alreadySent);
}

} // namespace SendoutStatistics
