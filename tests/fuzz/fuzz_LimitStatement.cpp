// Fuzz target for the preview's statement rewrite, held against a plain
// rewrite that compares the text at every position, letter case ignored as
// the program ignores it everywhere (Unicode case folding).
#include "FuzzInput.h"
#include "source/LimitStatement.h"

#include <cstdlib>

namespace {

bool wordAt(const QString& text, qsizetype at, QLatin1StringView word) {
    return at + word.size() <= text.size() &&
           QStringView(text).mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

QString referenceRewrite(const QString& statement) {
    for (qsizetype i = 0; i < statement.size(); ++i)
        if (wordAt(statement, i, QLatin1StringView(" TOP ")))
            return statement;
    QString result;
    for (qsizetype i = 0; i < statement.size();) {
        if (wordAt(statement, i, QLatin1StringView("SELECT "))) {
            result += QLatin1StringView("SELECT TOP 10 ");
            i += 7;
        } else {
            result += statement.at(i++);
        }
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const QString statement = input.restText();
    const QString rewritten = LimitStatement(statement);
    if (rewritten != referenceRewrite(statement))
        std::abort();
    // The rewrite only ever adds "TOP 10 ", so asking again changes nothing.
    if (rewritten != statement && LimitStatement(rewritten) != rewritten)
        std::abort();
    return 0;
}
