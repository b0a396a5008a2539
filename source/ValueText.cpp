#include "source/ValueText.h"

#include "source/DataAccess.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

namespace {

QLocale numberLocale() {
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// The locale's long time format without its time-zone part: database times
// carry no zone.
QString timeText(const QTime& time) {
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return QLocale::system().toString(time, format.trimmed());
}

} // namespace

QString ValueText(const QVariant& value) {
    if (value.isNull() || !value.isValid())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return numberLocale().toString(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return numberLocale().toString(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return numberLocale().toString(value.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return QLocale::system().toString(value.toDate(), QLocale::ShortFormat);
    case QMetaType::QTime:
        return timeText(value.toTime());
    case QMetaType::QDateTime: {
        const QDateTime stamp = value.toDateTime();
        if (stamp.time() == QTime(0, 0))
            return QLocale::system().toString(stamp.date(), QLocale::ShortFormat);
        return QLocale::system().toString(stamp.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
               timeText(stamp.time());
    }
    default:
        throw ado::Error("the value has no text form");
    }
}
