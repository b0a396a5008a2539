#include "letter/MergeRow.h"

#include "address/RecipientRule.h"

namespace {

// The first occurrence of the placeholder at or after from, letter case
// ignored; -1 when there is none. A placeholder starts with '[', which no
// other character folds to, so only the brackets of the text are candidates:
// they are found with a plain character search and compared there, which is
// many times faster on a long draft than a case-folding search through every
// character, and finds the same places.
qsizetype findPlaceholder(QStringView text, QStringView placeholder, qsizetype from) {
    if (!placeholder.startsWith(u'['))
        return text.indexOf(placeholder, from, Qt::CaseInsensitive);
    const qsizetype last = text.size() - placeholder.size();
    while (from <= last) {
        const qsizetype at = text.indexOf(u'[', from);
        if (at < 0 || at > last)
            return -1;
        if (text.mid(at, placeholder.size()).compare(placeholder, Qt::CaseInsensitive) == 0)
            return at;
        from = at + 1;
    }
    return -1;
}

} // namespace

QString ReplaceColumn(const QString& text, const QString& name, const QString& value) {
    const QString open = QLatin1Char('[') + name;
    qsizetype at = findPlaceholder(text, open, 0);
    if (at < 0)
        return text;
    QString result;
    result.reserve(text.size() + value.size());
    qsizetype from = 0;
    while (at >= 0) {
        const qsizetype behindName = at + open.size();
        const QChar next = behindName < text.size() ? text.at(behindName) : QChar();
        qsizetype end = -1;
        QStringView insert;
        if (next == u']') {
            end = behindName + 1;
            insert = value;
        } else if (next == u'|') {
            const qsizetype close = text.indexOf(u']', behindName + 1);
            if (close >= 0) {
                end = close + 1;
                insert = value.isEmpty()
                             ? QStringView(text).mid(behindName + 1, close - behindName - 1)
                             : QStringView(value);
            }
        }
        if (end < 0) {
            // "[name" followed by anything else is no placeholder of this column.
            at = findPlaceholder(text, open, at + 1);
            continue;
        }
        result += QStringView(text).mid(from, at - from);
        result += insert;
        from = end;
        at = findPlaceholder(text, open, from);
    }
    result += QStringView(text).mid(from);
    return result;
}

QString MergeText(QString text, const QStringList& columnNames, const QStringList& values) {
    for (qsizetype j = 0; j < columnNames.size(); ++j)
        text = ReplaceColumn(text, columnNames.at(j), values.value(j));
    return text;
}

Letter MergeRow(Letter draft, const QStringList& columnNames, const QStringList& values,
                int emailColumn) {
    draft.to = RecipientRule::read(values.value(emailColumn - 1));
    draft.subject = MergeText(draft.subject, columnNames, values);
    draft.htmlBody = MergeText(draft.htmlBody, columnNames, values);
    return draft;
}
