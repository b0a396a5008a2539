#pragma once

#include <QLocale>
#include <QString>

// The texts the busy window shows while a sendout runs and when it ends.
namespace SendoutStatistics {

// Elapsed seconds rounded to whole seconds as "HH:mm:ss"; the hours start
// again at 00 after a full day.
QString ElapsedText(double seconds);
// Mails per second with two decimals in the locale's number format; under one
// second elapsed counts as one second.
QString RateText(qint64 sent, double seconds, const QLocale& locale = QLocale::system());

// "Sending Mails", the counts, time and rate, and "Press ESC to stop". The
// rows passed over as sent by the sendout this one continues are counted
// only when there are any.
QString Running(qint64 sent, qint64 skipped, double seconds,
                const QLocale& locale = QLocale::system(), qint64 alreadySent = 0);
// "Finished! Statistics:" with the counts, time and rate.
QString Final(qint64 sent, qint64 skipped, double seconds,
              const QLocale& locale = QLocale::system(), qint64 alreadySent = 0);

} // namespace SendoutStatistics
