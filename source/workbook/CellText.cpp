#include "source/workbook/CellText.h"

#include <QDate>

#include <charconv>
#include <cmath>
#include <optional>

namespace {

constexpr qint64 kMsPerDay = 86400000;
// 9999-12-31 in the 1900 date system.
constexpr double kLastSerial = 2958465.0;

QString twoDigits(qint64 value) {
    if (value >= 10)
        return QString::number(value);
    const char digits[2] = {'0', char('0' + value)};
    return QString::fromLatin1(digits, 2);
}

// "hh:mm:ss", with milliseconds where there are any.
QString clockText(qint64 ms, bool hoursMayPassADay) {
    const qint64 hours = ms / 3600000;
    QString text = (hoursMayPassADay && hours >= 100 ? QString::number(hours) : twoDigits(hours)) +
                   QLatin1Char(':') + twoDigits(ms / 60000 % 60) + QLatin1Char(':') +
                   twoDigits(ms / 1000 % 60);
    if (ms % 1000 != 0)
        text += QStringLiteral(".%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

QString dateText(const QDate& date, qint64 ms) {
    QString text = date.toString(Qt::ISODate);
    if (ms != 0)
        text += QLatin1Char('T') + clockText(ms, false);
    return text;
}

std::optional<qint64> digits(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    qint64 value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// Seconds with an optional fraction ("10", "10.5"), in milliseconds.
std::optional<qint64> secondsMs(std::string_view text) {
    const size_t dot = text.find_first_of(".,");
    const std::optional<qint64> whole = digits(text.substr(0, dot));
    if (!whole || *whole > qint64(1) << 40)
        return std::nullopt;
    qint64 ms = *whole * 1000;
    if (dot != std::string_view::npos) {
        const std::string_view fraction = text.substr(dot + 1);
        if (!digits(fraction))
            return std::nullopt;
        const std::string padded = (std::string(fraction) + "000").substr(0, 3);
        ms += *digits(padded);
    }
    return ms;
}

bool isLetter(char c, char letter) {
    return c == letter || c == letter - 'a' + 'A';
}

} // namespace

namespace CellText {

QString number(double value) {
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

QString boolean(bool value) {
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

QString serial(double value, Shape shape, bool from1904) {
    if (shape == Shape::Number || !std::isfinite(value) || value < 0 || value > kLastSerial)
        return number(value);
    const qint64 total = std::llround(value * double(kMsPerDay));
    if (shape == Shape::Duration)
        return clockText(total, true);
    qint64 days = total / kMsPerDay;
    const qint64 ms = total % kMsPerDay;
    if (shape == Shape::Time && days == 0)
        return clockText(ms, false);
    QDate date;
    if (from1904) {
        date = QDate(1904, 1, 1).addDays(days);
    } else if (days == 60) {
        // The day the 1900 system counts though it never was.
        QString text = QStringLiteral("1900-02-29");
        if (ms != 0)
            text += QLatin1Char('T') + clockText(ms, false);
        return text;
    } else {
        date = days < 60 ? QDate(1899, 12, 31).addDays(days) : QDate(1899, 12, 30).addDays(days);
    }
    return dateText(date, ms);
}

QString isoDate(std::string_view text) {
    const QString asIs = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // [-]YYYY-MM-DD, then T hh:mm:ss[.fff], then a zone that is left as given.
    const size_t t = text.find('T');
    const std::string_view datePart = text.substr(0, t);
    const bool negative = datePart.starts_with('-');
    const std::string_view ymd = negative ? datePart.substr(1) : datePart;
    const size_t dash1 = ymd.find('-');
    const size_t dash2 = dash1 == std::string_view::npos ? dash1 : ymd.find('-', dash1 + 1);
    if (dash2 == std::string_view::npos)
        return asIs;
    const auto year = digits(ymd.substr(0, dash1));
    const auto month = digits(ymd.substr(dash1 + 1, dash2 - dash1 - 1));
    const auto day = digits(ymd.substr(dash2 + 1));
    if (!year || !month || !day || *year > 9999 ||
        !QDate::isValid(int(negative ? -*year : *year), int(*month), int(*day)))
        return asIs;
    QString date =
        QDate(int(negative ? -*year : *year), int(*month), int(*day)).toString(Qt::ISODate);
    if (t == std::string_view::npos)
        return date;
    std::string_view time = text.substr(t + 1);
    std::string_view zone;
    const size_t zoneAt = time.find_first_of("Z+-");
    if (zoneAt != std::string_view::npos) {
        zone = time.substr(zoneAt);
        time = time.substr(0, zoneAt);
    }
    const size_t colon1 = time.find(':');
    const size_t colon2 = colon1 == std::string_view::npos ? colon1 : time.find(':', colon1 + 1);
    if (colon2 == std::string_view::npos)
        return asIs;
    const auto hours = digits(time.substr(0, colon1));
    const auto minutes = digits(time.substr(colon1 + 1, colon2 - colon1 - 1));
    const auto seconds = secondsMs(time.substr(colon2 + 1));
    if (!hours || !minutes || !seconds || *hours > 24 || *minutes > 59 || *seconds >= 61000)
        return asIs;
    const qint64 ms = *hours * 3600000 + *minutes * 60000 + *seconds;
    if (ms == 0 && zone.empty())
        return date;
    return date + QLatin1Char('T') + clockText(ms, false) +
           QString::fromUtf8(zone.data(), qsizetype(zone.size()));
}

QString duration(std::string_view text) {
    const QString asIs = QString::fromUtf8(text.data(), qsizetype(text.size()));
    std::string_view rest = text;
    const bool negative = rest.starts_with('-');
    if (negative)
        rest.remove_prefix(1);
    if (!rest.starts_with('P'))
        return asIs;
    rest.remove_prefix(1);
    qint64 ms = 0;
    bool inTime = false;
    bool any = false;
    while (!rest.empty()) {
        if (rest.front() == 'T') {
            inTime = true;
            rest.remove_prefix(1);
            continue;
        }
        const size_t unitAt = rest.find_first_of("YMWDHS");
        if (unitAt == std::string_view::npos)
            return asIs;
        const char unit = rest[unitAt];
        const std::string_view amount = rest.substr(0, unitAt);
        rest.remove_prefix(unitAt + 1);
        any = true;
        if (unit == 'S' && inTime) {
            const auto seconds = secondsMs(amount);
            if (!seconds)
                return asIs;
            ms += *seconds;
            continue;
        }
        const auto value = digits(amount);
        if (!value || *value > qint64(1) << 30)
            return asIs;
        if (unit == 'D' && !inTime)
            ms += *value * kMsPerDay;
        else if (unit == 'H' && inTime)
            ms += *value * 3600000;
        else if (unit == 'M' && inTime)
            ms += *value * 60000;
        else
            return asIs; // years, months and weeks have no fixed length
    }
    if (!any)
        return asIs;
    return (negative ? QStringLiteral("-") : QString()) + clockText(ms, true);
}

QString xlsxText(std::string_view utf8) {
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    if (utf8.find("_x") == std::string_view::npos)
        return text;
    QString decoded;
    decoded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('_') && i + 6 < text.size() && text[i + 1] == QLatin1Char('x') &&
            text[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                decoded += QChar(code);
                i += 6;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

Shape shapeOfBuiltInFormat(int id) {
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || id == 36 ||
        (id >= 50 && id <= 58))
        return Shape::Date;
    if ((id >= 18 && id <= 21) || id == 45 || id == 47 || (id >= 32 && id <= 35))
        return Shape::Time;
    if (id == 46)
        return Shape::Duration;
    return Shape::Number;
}

Shape shapeOfFormat(std::string_view code) {
    bool date = false;
    bool time = false;
    bool elapsed = false;
    // Whether the last date or time letter was an hour, for "m" after it.
    bool afterHour = false;
    // Where a month-or-minute "m" stands, to be settled by what follows it.
    bool pendingM = false;
    const auto settleM = [&](bool minute) {
        if (!pendingM)
            return;
        (minute ? time : date) = true;
        pendingM = false;
    };
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';')
            break; // the first section is the one for positive numbers
        if (c == '"') {
            const size_t end = code.find('"', i + 1);
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i; // an escaped, padding or filling character
        } else if (c == '[') {
            const size_t end = code.find(']', i + 1);
            const std::string_view inside =
                code.substr(i + 1, (end == std::string_view::npos ? code.size() : end) - i - 1);
            if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) {
                elapsed = true;
                afterHour = isLetter(inside.front(), 'h');
            }
            i = end == std::string_view::npos ? code.size() : end;
        } else if (code.substr(i).size() >= 7 && isLetter(code[i], 'g') &&
                   QByteArrayView(code.substr(i, 7).data(), 7)
                           .compare("General", Qt::CaseInsensitive) == 0) {
            i += 6;
        } else if (isLetter(c, 'y') || isLetter(c, 'd')) {
            settleM(false);
            date = true;
            afterHour = false;
        } else if (isLetter(c, 'e') &&
                   (i + 1 >= code.size() || (code[i + 1] != '+' && code[i + 1] != '-'))) {
            settleM(false);
            date = true;
            afterHour = false;
        } else if (isLetter(c, 'h')) {
            settleM(false);
            time = true;
            afterHour = true;
        } else if (isLetter(c, 's')) {
            settleM(true);
            time = true;
            afterHour = false;
        } else if (isLetter(c, 'm')) {
            while (i + 1 < code.size() && isLetter(code[i + 1], 'm'))
                ++i;
            if (afterHour) {
                time = true;
                afterHour = false;
            } else {
                settleM(false);
                pendingM = true;
            }
        } else if ((c == 'A' || c == 'a') &&
                   (code.substr(i, 5) == "AM/PM" || code.substr(i, 5) == "am/pm" ||
                    code.substr(i, 3) == "A/P" || code.substr(i, 3) == "a/p")) {
            time = true;
            i += code[i + 1] == 'M' || code[i + 1] == 'm' ? 4 : 2;
        }
    }
    settleM(false);
    if (date)
        return Shape::Date;
    if (elapsed)
        return Shape::Duration;
    if (time)
        return Shape::Time;
    return Shape::Number;
}

} // namespace CellText
