#include "platform/mail/delivery/QuotedPrintable.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::size_t kMaxLine = 76;

// Bytes written as they are anywhere on a line: printable ASCII but '='.
// Blanks are not among them: they are written as they are unless they end
// a line.
constexpr std::array<bool, 256> kLiteral = [] {
    std::array<bool, 256> t{};
    for (int c = 33; c <= 126; ++c)
        t[std::size_t(c)] = c != '=';
    return t;
}();

bool endsLine(std::string_view text, std::size_t at) {
    return at >= text.size() || text[at] == '\n' ||
           (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
}

void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char escaped[3] = {'=', kHex[c >> 4], kHex[c & 0xF]};
    out.append(escaped, 3);
}

} // namespace

void appendQuotedPrintable(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + text.size() / 8 + 16);
    std::size_t line = 0; // characters on the output line so far
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // A run of bytes written as they are (blanks among them where more
        // follows on the line), cut where a line is full.
        std::size_t end = i;
        while (end < n) {
            const unsigned char c = static_cast<unsigned char>(text[end]);
            if (kLiteral[c]) {
                ++end;
            } else if ((c == ' ' || c == '\t') && end + 1 < n && text[end + 1] != '\n' &&
                       text[end + 1] != '\r') {
                ++end;
            } else {
                break;
            }
        }
        while (i < end) {
            // Leave room for the '=' of a soft break unless the run ends the line.
            const std::size_t room = kMaxLine - 1 - line;
            const std::size_t take = end - i;
            if (take <= room || (take == room + 1 && endsLine(text, end))) {
                out.append(text.data() + i, take);
                line += take;
                i = end;
            } else {
                out.append(text.data() + i, room);
                out.append("=\r\n");
                line = 0;
                i += room;
            }
        }
        if (i >= n)
            break;

        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c == '\r' && i + 1 < n && text[i + 1] == '\n')) {
            out.append("\r\n");
            line = 0;
            i += c == '\r' ? 2 : 1;
            continue;
        }
        const bool blank = c == ' ' || c == '\t';
        const bool plain = blank && !endsLine(text, i + 1);
        const std::size_t width = plain ? 1 : 3;
        // The last character of a line may take the place of the soft break's '='.
        const bool last = endsLine(text, i + 1);
        if (line + width > (last ? kMaxLine : kMaxLine - 1)) {
            out.append("=\r\n");
            line = 0;
        }
        if (plain)
            out += char(c);
        else
            appendEscaped(out, c);
        line += width;
        ++i;
    }
}
