#include "source/ExpandSeparators.h"

namespace {

QString replaceToken(const QString& text, QLatin1StringView token, QChar character) {
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(token, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        result += QStringView(text).mid(from, at - from);
        result += character;
        from = at + token.size();
    }
    result += QStringView(text).mid(from);
    return result;
}

} // namespace

QString ExpandSeparators(const QString& notation) {
    QString text = replaceToken(notation, QLatin1StringView("[cr]"), QChar(13));
    text = replaceToken(text, QLatin1StringView("[lf]"), QChar(10));
    return replaceToken(text, QLatin1StringView("[tab]"), QChar(9));
}
