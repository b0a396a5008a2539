#include "platform/mail/delivery/QuotedPrintable.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool endsLine(std::string_view text, std::size_t at) {
    return at >= text.size() || text[at] == '\n' ||
           (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
}

// The end of the run from `from` of bytes that may be written as they are,
// spaces among them: printable ASCII but '=', and the space. Most of a
// letter is such runs, so they are scanned 16 bytes at a time where the
// processor can.
std::size_t plainRunEnd(std::string_view text, std::size_t from) {
    const std::size_t n = text.size();
    std::size_t end = from;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i equals = _mm_set1_epi8('=');
    while (end + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + end));
        // Signed compare: bytes from 0x80 up count as below the space.
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)),
                                          _mm_cmpeq_epi8(v, equals));
        const int mask = _mm_movemask_epi8(stop);
        if (mask != 0)
            return end + std::size_t(__builtin_ctz(unsigned(mask)));
        end += 16;
    }
#endif
    while (end < n && (kLiteral[static_cast<unsigned char>(text[end])] || text[end] == ' '))
        ++end;
    return end;
}

} // namespace

void appendQuotedPrintable(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::size_t n = text.size();
    // Written through a pointer into room for the worst case (every byte
    // escaped, a soft break every 25 of them); cut to size at the end.
    const std::size_t start = out.size();
    out.resize(start + n * 3 + (n * 3 / (kMaxLine - 1) + 1) * 3 + 16);
    char* p = out.data() + start;
    std::size_t line = 0; // characters on the output line so far
    std::size_t i = 0;
    const auto softBreak = [&] {
        std::memcpy(p, "=\r\n", 3);
        p += 3;
        line = 0;
    };
    while (i < n) {
        std::size_t end = plainRunEnd(text, i);
        // A blank that ends a line is escaped, not written as it is.
        if (end > i && isBlank(text[end - 1]) && endsLine(text, end))
            --end;
        while (i < end) {
            // Leave room for the '=' of a soft break unless the run ends the line.
            const std::size_t room = kMaxLine - 1 - line;
            const std::size_t take = end - i;
            if (take <= room || (take == room + 1 && endsLine(text, end))) {
                std::memcpy(p, text.data() + i, take);
                p += take;
                line += take;
                i = end;
            } else {
                std::memcpy(p, text.data() + i, room);
                p += room;
                i += room;
                softBreak();
            }
        }
        if (i >= n)
            break;

        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c == '\r' && i + 1 < n && text[i + 1] == '\n')) {
            std::memcpy(p, "\r\n", 2);
            p += 2;
            line = 0;
            i += c == '\r' ? 2 : 1;
            continue;
        }
        const bool last = endsLine(text, i + 1);
        const bool plain = isBlank(char(c)) && !last;
        const std::size_t width = plain ? 1 : 3;
        // The last character of a line may take the place of the soft break's '='.
        if (line + width > (last ? kMaxLine : kMaxLine - 1))
            softBreak();
        if (plain) {
            *p++ = char(c);
        } else {
            p[0] = '=';
            p[1] = kHex[c >> 4];
            p[2] = kHex[c & 0xF];
            p += 3;
        }
        line += width;
        ++i;
    }
    out.resize(std::size_t(p - out.data()));
}
