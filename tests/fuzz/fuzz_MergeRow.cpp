// Fuzz target for the row merge: the merged subject and body are held
// against a plain merge that compares the text with each placeholder (with or
// without its fallback) at every position, and the letter's recipient is the
// value of the e-mail column.
#include "FuzzInput.h"
#include "address/RecipientRule.h"
#include "letter/MergeRow.h"

#include <QStringList>

#include <cstdlib>

namespace {

// "[name]" and "[name|fallback]" at every position, the fallback running to
// the next "]".
QString referenceReplace(const QString& text, const QString& name, const QString& value) {
    const QString open = QLatin1Char('[') + name;
    QString result;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype behind = i + open.size();
        if (behind < text.size() &&
            QStringView(text).mid(i, open.size()).compare(open, Qt::CaseInsensitive) == 0) {
            if (text.at(behind) == u']') {
                result += value;
                i = behind + 1;
                continue;
            }
            const qsizetype close = text.indexOf(u']', behind);
            if (text.at(behind) == u'|' && close >= 0) {
                result += value.isEmpty() ? text.mid(behind + 1, close - behind - 1) : value;
                i = close + 1;
                continue;
            }
        }
        result += text.at(i++);
    }
    return result;
}

QString referenceMerge(QString text, const QStringList& names, const QStringList& values) {
    for (qsizetype j = 0; j < names.size(); ++j)
        text = referenceReplace(text, names.at(j), values.value(j));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const int columns = input.byte() % 6;
    const int valueCount = input.byte() % 7;
    const int emailColumn = input.byte() % 8;
    QStringList names;
    for (int j = 0; j < columns; ++j)
        names.append(input.text());
    QStringList values;
    for (int j = 0; j < valueCount; ++j)
        values.append(input.text());
    const QString subject = input.text();
    const QString body = input.restText();

    Letter draft;
    draft.subject = subject;
    draft.htmlBody = body;
    const Letter letter = MergeRow(draft, names, values, emailColumn);
    if (letter.subject != referenceMerge(subject, names, values) ||
        letter.htmlBody != referenceMerge(body, names, values))
        std::abort();
    if (!(letter.to == RecipientRule::read(values.value(emailColumn - 1))))
        std::abort();
    return 0;
}
