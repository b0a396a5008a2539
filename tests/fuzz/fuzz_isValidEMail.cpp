// Fuzz target for the address shape check, held against the five rules
// written as one plain scan over the text.
#include "FuzzInput.h"
#include "describe/isValidEMail.h"

#include <cstdlib>

namespace {

bool referenceRule(const QString& text) {
    qsizetype ats = 0;
    qsizetype at = -1;      // index of the first '@'
    qsizetype lastDot = -1; // index of the last '.'
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u' ')
            return false;
        if (c == u'@' && ats++ == 0)
            at = i;
        if (c == u'.')
            lastDot = i;
    }
    const qsizetype after = text.size() - at - 1;
    return ats == 1 && at > 0 && after >= 2 && lastDot > at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const QString text = input.restText();
    if (isValidEMail(text) != referenceRule(text))
        std::abort();
    return 0;
}
