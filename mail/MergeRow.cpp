#include "mail/MergeRow.h"

#include "mail/Outlook.h"

namespace {

QString placeholderOf(const QString& name) {
    return QLatin1Char('[') + name + QLatin1Char(']');
}

} // namespace

QString ReplacePlaceholder(const QString& text, const QString& placeholder, const QString& value) {
    qsizetype at = text.indexOf(placeholder, 0, Qt::CaseInsensitive);
    if (at < 0)
        return text;
    QString result;
    result.reserve(text.size() + value.size());
    qsizetype from = 0;
    while (at >= 0) {
        result += QStringView(text).mid(from, at - from);
        result += value;
        from = at + placeholder.size();
        at = text.indexOf(placeholder, from, Qt::CaseInsensitive);
    }
    result += QStringView(text).mid(from);
    return result;
}

QString MergeText(QString text, const QStringList& columnNames, const QStringList& values) {
    for (qsizetype j = 0; j < columnNames.size(); ++j)
        text = ReplacePlaceholder(text, placeholderOf(columnNames.at(j)), values.value(j));
    return text;
}

void MergeRow(outlook::MailItem& item, const QStringList& columnNames, const QStringList& values,
              int emailColumn) {
    item.setTo(values.value(emailColumn - 1));
    const QString subject = MergeText(item.Subject(), columnNames, values);
    const QString body = MergeText(item.HTMLBody(), columnNames, values);
    item.setSubject(subject);
    item.setHTMLBody(body);
}

void MergeRowPerColumn(outlook::MailItem& item, const QStringList& columnNames,
                       const QStringList& values, int emailColumn) {
    for (qsizetype j = 0; j < columnNames.size(); ++j) {
        item.setTo(values.value(emailColumn - 1));
        const QString placeholder = placeholderOf(columnNames.at(j));
        item.setSubject(ReplacePlaceholder(item.Subject(), placeholder, values.value(j)));
        item.setHTMLBody(ReplacePlaceholder(item.HTMLBody(), placeholder, values.value(j)));
    }
}
