// Fuzz target for the separator notation, held against a plain rewrite that
// compares every position with the token, ASCII letters in any case.
#include "FuzzInput.h"
#include "source/ExpandSeparators.h"

#include <cstdlib>

namespace {

bool tokenAt(const QString& text, qsizetype at, QLatin1StringView token) {
    if (at + token.size() > text.size())
        return false;
    for (qsizetype i = 0; i < token.size(); ++i) {
        const char16_t c = text.at(at + i).unicode();
        const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        if (lower != char16_t(token.at(i).unicode()))
            return false;
    }
    return true;
}

QString replaceAll(const QString& text, QLatin1StringView token, QChar character) {
    QString result;
    for (qsizetype i = 0; i < text.size();) {
        if (tokenAt(text, i, token)) {
            result += character;
            i += token.size();
        } else {
            result += text.at(i++);
        }
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const QString notation = input.restText();
    QString expected = replaceAll(notation, QLatin1StringView("[cr]"), QChar(13));
    expected = replaceAll(expected, QLatin1StringView("[lf]"), QChar(10));
    expected = replaceAll(expected, QLatin1StringView("[tab]"), QChar(9));
    if (ExpandSeparators(notation) != expected)
        std::abort();
    return 0;
}
