#include "platform/mail/delivery/MimeMessageBuilder.h"

#include "letter/MessageId.h"
#include "platform/mail/delivery/GObjectPtr.h"
#include "platform/mail/delivery/QuotedPrintable.h"
#include "platform/mail/store/HtmlImages.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QStringList>

// GLib headers name a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

void ensureGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

struct FormatOptionsFree {
    void operator()(GMimeFormatOptions* options) const { g_mime_format_options_free(options); }
};
struct GDateTimeUnref {
    void operator()(GDateTime* date) const { g_date_time_unref(date); }
};
struct GFreeChars {
    void operator()(char* text) const { g_free(text); }
};
struct GStringFree {
    void operator()(GString* text) const { g_string_free(text, TRUE); }
};

// ---- HTML to plain text --------------------------------------------------

struct NamedEntity {
    QLatin1StringView name;
    char32_t code;
};

// The named entities a letter may use.
const std::vector<NamedEntity>& namedEntities() {
    static const std::vector<NamedEntity> table = [] {
        std::vector<NamedEntity> t;
        // The Latin-1 names, in code point order from U+00A0.
        static const char* const latin1[] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
            "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
            "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
            "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
            "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
            "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
            "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
            "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
            "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
            "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
            "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
            "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
        char32_t code = 0xA0;
        for (const char* name : latin1)
            t.push_back({QLatin1StringView(name), code++});
        const std::pair<const char*, char32_t> others[] = {
            {"amp", '&'},       {"lt", '<'},        {"gt", '>'},       {"quot", '"'},
            {"apos", '\''},     {"OElig", 0x152},   {"oelig", 0x153},  {"Scaron", 0x160},
            {"scaron", 0x161},  {"Yuml", 0x178},    {"fnof", 0x192},   {"circ", 0x2C6},
            {"tilde", 0x2DC},   {"ensp", 0x2002},   {"emsp", 0x2003},  {"thinsp", 0x2009},
            {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},   {"rlm", 0x200F},
            {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018}, {"rsquo", 0x2019},
            {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"bdquo", 0x201E},
            {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},  {"hellip", 0x2026},
            {"permil", 0x2030}, {"prime", 0x2032},  {"Prime", 0x2033}, {"lsaquo", 0x2039},
            {"rsaquo", 0x203A}, {"euro", 0x20AC},   {"trade", 0x2122}, {"larr", 0x2190},
            {"uarr", 0x2191},   {"rarr", 0x2192},   {"darr", 0x2193},  {"minus", 0x2212},
            {"check", 0x2713},  {"hearts", 0x2665}, {"star", 0x2606},  {"infin", 0x221E}};
        for (const auto& [name, c] : others)
            t.push_back({QLatin1StringView(name), c});
        return t;
    }();
    return table;
}

// The code point of the entity starting at text[pos] ('&'), moving pos past
// it; nothing for an unknown or unfinished entity, which stays a literal '&'.
std::optional<char32_t> decodeEntity(QStringView text, qsizetype& pos) {
    // An entity is short: look for its end among the next few characters only.
    const qsizetype limit = std::min(text.size(), pos + 35);
    qsizetype semicolon = pos + 1;
    while (semicolon < limit && text[semicolon] != QLatin1Char(';'))
        ++semicolon;
    if (semicolon >= limit)
        return std::nullopt;
    const QStringView body = text.mid(pos + 1, semicolon - pos - 1);
    char32_t code = 0;
    if (body.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex =
            body.size() > 1 && (body[1] == QLatin1Char('x') || body[1] == QLatin1Char('X'));
        const uint value = hex ? body.mid(2).toUInt(&ok, 16) : body.mid(1).toUInt(&ok, 10);
        if (!ok)
            return std::nullopt;
        const bool invalid = value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF);
        code = invalid ? char32_t(0xFFFD) : char32_t(value);
    } else {
        // Entity names are ASCII: looked up as bytes, the search costs little.
        char ascii[34];
        for (qsizetype k = 0; k < body.size(); ++k) {
            const char16_t u = body[k].unicode();
            if (u >= 0x80)
                return std::nullopt;
            ascii[k] = char(u);
        }
        static const std::unordered_map<std::string_view, char32_t> byName = [] {
            std::unordered_map<std::string_view, char32_t> map;
            for (const NamedEntity& e : namedEntities())
                map.emplace(std::string_view(e.name.data(), std::size_t(e.name.size())), e.code);
            return map;
        }();
        const auto it = byName.find(std::string_view(ascii, std::size_t(body.size())));
        if (it == byName.end())
            return std::nullopt;
        code = it->second;
    }
    pos = semicolon + 1;
    return code;
}

// Appends a decoded code point as running text would show it: a soft hyphen
// is invisible, a no-break space is a space.
void appendDecoded(QString& out, char32_t code) {
    if (code == 0xAD)
        return;
    if (code == 0xA0)
        out += QLatin1Char(' ');
    else
        out += QStringView(QChar::fromUcs4(code));
}

QString attributeValue(QStringView attributes, const QString& name) {
    // Finds name="value", name='value' or name=value, name in any letter case.
    const QString lower = attributes.toString().toLower();
    qsizetype from = 0;
    while (true) {
        const qsizetype at = lower.indexOf(name, from);
        if (at < 0)
            return QString();
        from = at + name.size();
        if (at > 0 && !lower[at - 1].isSpace())
            continue;
        qsizetype i = from;
        while (i < attributes.size() && attributes[i].isSpace())
            ++i;
        if (i >= attributes.size() || attributes[i] != QLatin1Char('='))
            continue;
        ++i;
        while (i < attributes.size() && attributes[i].isSpace())
            ++i;
        if (i >= attributes.size())
            return QString();
        const QChar quote = attributes[i];
        QString raw;
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            const qsizetype end = attributes.indexOf(quote, i + 1);
            raw =
                attributes.mid(i + 1, end < 0 ? attributes.size() - i - 1 : end - i - 1).toString();
        } else {
            qsizetype end = i;
            while (end < attributes.size() && !attributes[end].isSpace())
                ++end;
            raw = attributes.mid(i, end - i).toString();
        }
        QString value;
        for (qsizetype p = 0; p < raw.size();) {
            if (raw[p] == QLatin1Char('&')) {
                if (const auto code = decodeEntity(raw, p))
                    appendDecoded(value, *code);
                else
                    value += raw[p++];
            } else {
                value += raw[p++];
            }
        }
        return value;
    }
}

// Collects the text with HTML's whitespace rules: runs of blanks become one
// space outside <pre>, and line breaks come only from the tags.
class PlainTextWriter {
public:
    explicit PlainTextWriter(qsizetype capacity) { m_out.reserve(std::size_t(capacity)); }

    void text(QChar c) {
        const char16_t u = c.unicode();
        if (m_preDepth > 0) {
            if (u != u'\r')
                m_out.push_back(u);
            return;
        }
        if (u == u' ' || u == u'\n' || u == u'\t' || u == u'\r' || u == u'\f' ||
            (u > 0x7F && u != 0xA0 && c.isSpace())) {
            m_pendingSpace = true;
            return;
        }
        flushSpace();
        m_out.push_back(u);
    }
    // A run of characters that are no blanks, '&' or '<', with at most single
    // spaces between them, starting with one that is no blank: what text()
    // does for each of them, at once.
    void visibleRun(QStringView run) {
        if (m_preDepth == 0)
            flushSpace();
        m_out.append(reinterpret_cast<const char16_t*>(run.utf16()), std::size_t(run.size()));
    }
    void literal(QStringView s) {
        flushSpace();
        m_out.append(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size()));
    }
    void lineBreak() {
        trimLineEnd();
        m_pendingSpace = false;
        m_out.push_back(u'\n');
    }
    // Starts a list item on a line of its own.
    void bullet() {
        blockBreak(1);
        literal(u"- ");
        m_bulletEnd = size();
    }
    // Makes sure the text ends with at least `lines` line ends (none at the very
    // start, and none between a bullet and its text).
    void blockBreak(int lines) {
        if (size() == m_bulletEnd)
            return;
        trimLineEnd();
        m_pendingSpace = false;
        if (m_out.empty())
            return;
        int have = 0;
        for (auto it = m_out.rbegin(); it != m_out.rend() && *it == u'\n'; ++it)
            ++have;
        for (; have < lines; ++have)
            m_out.push_back(u'\n');
    }
    void cellBreak() {
        trimLineEnd();
        m_pendingSpace = false;
        if (!m_out.empty() && m_out.back() != u'\n')
            m_out.push_back(u'\t');
    }
    void enterPre() { ++m_preDepth; }
    void leavePre() {
        if (m_preDepth > 0)
            --m_preDepth;
    }
    qsizetype size() const { return qsizetype(m_out.size()); }
    QString textSince(qsizetype from) const {
        return QString::fromUtf16(m_out.data() + from, qsizetype(m_out.size()) - from);
    }

    // Trailing blanks on each line go, never more than one empty line in a row,
    // and none at the start or the end.
    QString finish() const {
        QString result;
        result.reserve(qsizetype(m_out.size()));
        int newlines = 0;
        std::size_t lineStart = 0;
        while (lineStart <= m_out.size()) {
            std::size_t lineEnd = m_out.find(u'\n', lineStart);
            if (lineEnd == std::u16string::npos)
                lineEnd = m_out.size();
            std::size_t contentEnd = lineEnd;
            while (contentEnd > lineStart &&
                   (m_out[contentEnd - 1] == u' ' || m_out[contentEnd - 1] == u'\t'))
                --contentEnd;
            if (contentEnd > lineStart) {
                if (!result.isEmpty())
                    result.append(newlines > 1 ? QStringLiteral("\n\n") : QStringLiteral("\n"));
                result.append(
                    QStringView(m_out.data() + lineStart, qsizetype(contentEnd - lineStart)));
                newlines = 0;
            }
            ++newlines;
            lineStart = lineEnd + 1;
        }
        return result;
    }

private:
    void flushSpace() {
        if (m_pendingSpace && !m_out.empty()) {
            const char16_t last = m_out.back();
            if (last != u'\n' && last != u' ' && last != u'\t')
                m_out.push_back(u' ');
        }
        m_pendingSpace = false;
    }
    void trimLineEnd() {
        if (m_preDepth > 0)
            return;
        while (!m_out.empty() && m_out.back() == u' ')
            m_out.pop_back();
    }

    std::u16string m_out;
    qsizetype m_bulletEnd = -1;
    bool m_pendingSpace = false;
    int m_preDepth = 0;
};

// What a tag does to the text.
enum class TagKind { Other, Hidden, Break, Paragraph, ListItem, Pre, Cell, Line, Image, Link };

// The kind of a tag by its name, in any letter case.
TagKind tagKind(QStringView name) {
    static constexpr std::pair<std::string_view, TagKind> kinds[] = {
        {"p", TagKind::Paragraph},  {"br", TagKind::Break},        {"a", TagKind::Link},
        {"div", TagKind::Line},     {"td", TagKind::Cell},         {"tr", TagKind::Line},
        {"li", TagKind::ListItem},  {"img", TagKind::Image},       {"th", TagKind::Cell},
        {"h1", TagKind::Paragraph}, {"h2", TagKind::Paragraph},    {"h3", TagKind::Paragraph},
        {"h4", TagKind::Paragraph}, {"h5", TagKind::Paragraph},    {"h6", TagKind::Paragraph},
        {"ul", TagKind::Line},      {"ol", TagKind::Line},         {"table", TagKind::Line},
        {"pre", TagKind::Pre},      {"blockquote", TagKind::Line}, {"dl", TagKind::Line},
        {"dt", TagKind::Line},      {"dd", TagKind::Line},         {"section", TagKind::Line},
        {"article", TagKind::Line}, {"header", TagKind::Line},     {"footer", TagKind::Line},
        {"hr", TagKind::Line},      {"address", TagKind::Line},    {"center", TagKind::Line},
        {"body", TagKind::Line},    {"caption", TagKind::Line},    {"script", TagKind::Hidden},
        {"style", TagKind::Hidden}, {"head", TagKind::Hidden},     {"title", TagKind::Hidden}};
    char lower[10];
    if (name.size() > qsizetype(sizeof lower))
        return TagKind::Other;
    for (qsizetype k = 0; k < name.size(); ++k) {
        const char16_t u = name[k].unicode();
        if (u >= 0x80)
            return TagKind::Other;
        lower[k] = char(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
    }
    const std::string_view key(lower, std::size_t(name.size()));
    if (key.empty())
        return TagKind::Other;
    for (const auto& [tag, kind] : kinds)
        if (tag.front() == key.front() && tag == key)
            return kind;
    return TagKind::Other;
}

// ---- header values --------------------------------------------------------

// The machine's time zone, read once: looking it up again stats a file for every message.
GTimeZone* localZone() {
    static GTimeZone* const zone = g_time_zone_new_local();
    return zone;
}

// The moment in the machine's time zone; a time that carries its own offset
// keeps it. A local time is handed over by its fields: converting it with Qt
// would consult the system's time zone file for every message.
GDateTime* newGDateTime(const QDateTime& when) {
    if (!when.isValid())
        return g_date_time_new_now(localZone());
    if (when.timeSpec() == Qt::LocalTime) {
        const QDate d = when.date();
        const QTime t = when.time();
        return g_date_time_new(localZone(), d.year(), d.month(), d.day(), t.hour(), t.minute(),
                               t.second());
    }
    GTimeZone* zone = g_time_zone_new_offset(when.offsetFromUtc());
    GDateTime* utc = g_date_time_new_from_unix_utc(when.toSecsSinceEpoch());
    GDateTime* result = g_date_time_to_timezone(utc, zone);
    g_date_time_unref(utc);
    g_time_zone_unref(zone);
    return result;
}

// A fresh multipart boundary.
QByteArray newBoundary() {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray boundary = "=-";
    for (int i = 0; i < 24; ++i)
        boundary += digits[QRandomGenerator::global()->bounded(62)];
    return boundary;
}

// 7bit when the text is ASCII in lines SMTP takes as they are, else quoted-printable.
GMimeContentEncoding encodingFor(const QByteArray& utf8) {
    qsizetype lineLength = 0;
    for (const char c : utf8) {
        if (uchar(c) >= 0x80 || c == '\0' || c == '\r')
            return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
        lineLength = c == '\n' ? 0 : lineLength + 1;
        if (lineLength > 900)
            return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
    }
    return GMIME_CONTENT_ENCODING_7BIT;
}

// Appends text with every line ended by CRLF, as SMTP carries it. GMime's
// encoders and folders end their lines with LF alone.
void appendCrlf(std::string& out, std::string_view text) {
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t lf = text.find('\n', from);
        if (lf == std::string_view::npos) {
            out.append(text.substr(from));
            return;
        }
        out.append(text.substr(from, lf - from));
        if (lf == 0 || text[lf - 1] != '\r')
            out += '\r';
        out += '\n';
        from = lf + 1;
    }
}

// Appends one header, ended by CRLF whether or not GMime's text ended its last line.
void appendHeader(std::string& out, std::string_view header) {
    appendCrlf(out, header);
    if (!out.ends_with("\r\n"))
        out.append("\r\n");
}

std::string takeGChars(char* text) {
    const std::unique_ptr<char, GFreeChars> owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

// Text holding "=?" could be taken by mail programs for an encoded word and
// shown decoded. Such a value is written wholly as encoded words (base64 of
// UTF-8, each word within 75 characters), so it is shown as written. A word
// is cut between characters and, where it can be, after a multiple of three
// bytes: some decoders drop what follows a word that ends in padding.
std::string wholeEncodedWords(const QByteArray& utf8) {
    constexpr qsizetype kBytesPerWord = 45; // 60 base64 characters
    const auto startsCharacter = [&utf8](qsizetype at) {
        return at >= utf8.size() || (uchar(utf8[at]) & 0xC0) != 0x80;
    };
    std::string out;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = std::min(start + kBytesPerWord, utf8.size());
        if (end < utf8.size()) {
            qsizetype cut = end;
            while (cut > start && !(startsCharacter(cut) && (cut - start) % 3 == 0))
                --cut;
            if (cut == start) {
                cut = end;
                while (cut > start + 1 && !startsCharacter(cut))
                    --cut;
            }
            end = cut;
        }
        if (!out.empty())
            out += ' ';
        out += "=?utf-8?b?";
        out += utf8.mid(start, end - start).toBase64().toStdString();
        out += "?=";
        start = end;
    }
    return out;
}

// A mailbox without a name whose address is a plain ASCII dot-atom: its
// header is the address itself, as GMime writes it, without GMime's work of
// parsing and converting the domain. The usual recipient of a merged letter.
bool isBareAsciiAddress(const MailboxList& mailboxes) {
    if (mailboxes.size() != 1 || !mailboxes.front().name().isEmpty())
        return false;
    const QString& address = mailboxes.front().headerAddress();
    if (address.size() > 254)
        return false;
    bool seenAt = false;
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        const bool alnum =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (u == '@') {
            if (seenAt)
                return false;
            seenAt = true;
        } else if (!alnum && u != '.' && u != '-' &&
                   (seenAt || std::u16string_view(u"!#$%&'*+/=?^_`{|}~").find(u) ==
                                  std::u16string_view::npos)) {
            return false;
        }
    }
    return seenAt && !address.startsWith(QLatin1Char('@')) && !address.endsWith(QLatin1Char('@')) &&
           !address.startsWith(QLatin1Char('.')) && !address.contains(QLatin1String("..")) &&
           !address.contains(QLatin1String(".@"));
}

// The unsubscribe headers of a letter that offers one. The value is made
// and checked by Unsubscribe (URI characters only, within angle brackets),
// so it cannot end the line or add a header.
void appendUnsubscribe(std::string& out, const Unsubscribe& unsubscribe, const Mailbox& from) {
    const QByteArray value = unsubscribe.headerValue(from);
    if (value.isEmpty())
        return;
    appendHeader(out, "List-Unsubscribe: " + value.toStdString());
    if (unsubscribe.isOneClick())
        out.append("List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n");
}

// One address header, encoded and folded by GMime.
void appendAddresses(std::string& out, const char* header, const MailboxList& mailboxes,
                     GMimeFormatOptions* format) {
    // GMime folds a line that would grow long; a short one it writes as it is.
    if (isBareAsciiAddress(mailboxes) &&
        std::strlen(header) + std::size_t(mailboxes.front().headerAddress().size()) <= 72) {
        out.append(header)
            .append(mailboxes.front().headerAddress().toLatin1().constData())
            .append("\r\n");
        return;
    }
    auto list = adoptGObject(internet_address_list_new());
    for (const Mailbox& mailbox : mailboxes) {
        const QByteArray name = MimeMessageBuilder::singleLine(mailbox.name()).trimmed().toUtf8();
        // An address that needs SMTPUTF8 stays as written, in UTF-8 (such a
        // message may carry UTF-8 headers); any other has its domain in the
        // IDNA form, so that the headers stay ASCII.
        const QByteArray address =
            MimeMessageBuilder::singleLine(mailbox.headerAddress()).trimmed().toUtf8();
        auto entry =
            adoptGObject(internet_address_mailbox_new(name.constData(), address.constData()));
        internet_address_set_charset(entry.get(), "utf-8");
        internet_address_list_add(list.get(), entry.get());
    }
    std::unique_ptr<GString, GStringFree> value(g_string_new(header));
    internet_address_list_encode(list.get(), format, value.get());
    appendHeader(out, std::string_view(value->str, value->len));
}

// A text part of the multipart body: its headers, then the UTF-8 content in
// 7bit or quoted-printable, so the message stays 7-bit clean and no line
// exceeds what SMTP allows.
void appendTextPart(std::string& out, std::string_view boundary, const char* subtype,
                    const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const GMimeContentEncoding encoding = encodingFor(utf8);
    out.append("--").append(boundary).append("\r\nContent-Type: text/");
    out.append(subtype).append("; charset=utf-8\r\nContent-Transfer-Encoding: ");
    out.append(g_mime_content_encoding_to_string(encoding)).append("\r\n\r\n");
    if (encoding == GMIME_CONTENT_ENCODING_7BIT) {
        appendCrlf(out, std::string_view(utf8.constData(), std::size_t(utf8.size())));
    } else {
        appendQuotedPrintable(out, std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }
    out.append("\r\n");
}

// The HTML with the src of each inline image replaced by its cid: reference.
QString withContentIds(const QString& html, const QList<LetterFile>& images,
                       const QStringList& contentIds) {
    QString result = html;
    const QList<HtmlImages::Source> sources = HtmlImages::sources(html);
    // From the end, so the positions before stay right.
    for (auto it = sources.crbegin(); it != sources.crend(); ++it) {
        for (qsizetype i = 0; i < images.size(); ++i) {
            if (images[i].inlineSource == it->value) {
                result.replace(it->start, it->length, QStringLiteral("cid:") + contentIds[i]);
                break;
            }
        }
    }
    return result;
}

// A header with parameters, such as Content-Disposition: attachment;
// filename=..., folded by GMime; a name beyond ASCII is encoded as RFC 2231
// says (filename*=utf-8''...), which mail programs show as written.
void appendParameterHeader(std::string& out, const char* header, const char* name,
                           const QString& value, GMimeFormatOptions* format) {
    auto parameters = adoptGObject(g_mime_param_list_new());
    const QByteArray utf8 = MimeMessageBuilder::singleLine(value).toUtf8();
    g_mime_param_list_set_parameter(parameters.get(), name, utf8.constData());
    std::unique_ptr<GString, GStringFree> line(g_string_new(header));
    g_mime_param_list_encode(parameters.get(), format, TRUE, line.get());
    appendHeader(out, std::string_view(line->str, line->len));
}

// One attachment or inline image: its headers, then its content in base64,
// read from the mailbox and encoded a piece at a time.
void appendFilePart(std::string& out, const QByteArray& boundary, const LetterFile& attachment,
                    const QString& contentId, const ContentReader& readContent,
                    GMimeFormatOptions* format) {
    out.append("--").append(boundary.constData()).append("\r\n");
    const QByteArray type = attachment.mimeType.isEmpty()
                                ? QByteArrayLiteral("application/octet-stream")
                                : MimeMessageBuilder::singleLine(attachment.mimeType).toLatin1();
    const std::string contentType = "Content-Type: " + type.toStdString();
    appendParameterHeader(out, contentType.c_str(), "name", attachment.fileName, format);
    out.append("Content-Transfer-Encoding: base64\r\n");
    if (!contentId.isEmpty()) {
        out.append("Content-ID: <").append(contentId.toStdString()).append(">\r\n");
        appendParameterHeader(out, "Content-Disposition: inline", "filename", attachment.fileName,
                              format);
    } else {
        appendParameterHeader(out, "Content-Disposition: attachment", "filename",
                              attachment.fileName, format);
    }
    out.append("\r\n");

    if (!readContent && attachment.size > 0)
        throw std::runtime_error("The content of the attachments cannot be read.");
    static constexpr qsizetype kLineBytes = 57; // 76 base64 characters a line
    QByteArray carry;
    qint64 read = 0;
    const auto encodeLines = [&out](QByteArrayView bytes) {
        for (qsizetype at = 0; at < bytes.size(); at += kLineBytes) {
            const QByteArray line =
                bytes.sliced(at, std::min(kLineBytes, bytes.size() - at)).toByteArray().toBase64();
            out.append(line.constData(), std::size_t(line.size())).append("\r\n");
        }
    };
    if (attachment.size > 0) {
        readContent(attachment.contentHash, [&](QByteArrayView piece) {
            read += piece.size();
            if (!carry.isEmpty()) {
                const qsizetype fill = std::min(kLineBytes - carry.size(), piece.size());
                carry.append(piece.first(fill));
                piece = piece.sliced(fill);
                if (carry.size() < kLineBytes)
                    return;
                encodeLines(carry);
                carry.clear();
            }
            const qsizetype whole = piece.size() / kLineBytes * kLineBytes;
            encodeLines(piece.first(whole));
            carry = piece.sliced(whole).toByteArray();
        });
    }
    encodeLines(carry);
    if (read != attachment.size)
        throw std::runtime_error("The content of an attachment in the mailbox is damaged.");
}

} // namespace

QString MimeMessageBuilder::singleLine(const QString& value) {
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\r') && i + 1 < value.size() && value[i + 1] == QLatin1Char('\n'))
            continue; // CRLF becomes one space, made by the LF
        const bool breaks = c.category() == QChar::Other_Control || c == QChar(0x2028) ||
                            c == QChar(0x2029) || c == QChar(0x85);
        result += breaks ? QLatin1Char(' ') : c;
    }
    return result;
}

QString MimeMessageBuilder::plainTextFromHtml(const QString& html) {
    PlainTextWriter out(html.size());
    QString linkHref;
    qsizetype linkStart = -1;
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const QChar c = html[i];
        if (c == QLatin1Char('&')) {
            const std::optional<char32_t> code = decodeEntity(html, i);
            if (!code) {
                out.text(c);
                ++i;
            } else if (*code == 0xA0 || *code == U' ') {
                out.literal(u" ");      // a no-break space survives collapsing
            } else if (*code != 0xAD) { // a soft hyphen is invisible in running text
                for (const QChar d : QChar::fromUcs4(*code))
                    out.text(d);
            }
            continue;
        }
        if (c != QLatin1Char('<')) {
            // Most of a letter is words of visible characters with single
            // spaces between them: take each such run whole.
            const auto visible = [](char16_t u) {
                return (u > 0x20 && u < 0x7F && u != u'&' && u != u'<') ||
                       (u >= 0xA0 && u < 0x1680); // no space among these
            };
            qsizetype end = i;
            while (end < n) {
                const char16_t u = html[end].unicode();
                if (visible(u))
                    ++end;
                else if (u == u' ' && end > i && end + 1 < n && visible(html[end + 1].unicode()))
                    end += 2;
                else
                    break;
            }
            if (end > i) {
                out.visibleRun(QStringView(html).mid(i, end - i));
                i = end;
            } else {
                out.text(c);
                ++i;
            }
            continue;
        }
        if (QStringView(html).mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        qsizetype j = i + 1;
        const bool closing = j < n && html[j] == QLatin1Char('/');
        if (closing)
            ++j;
        const qsizetype nameStart = j;
        while (j < n) {
            const char16_t u = html[j].unicode();
            const bool ascii =
                (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
            if (!ascii && (u < 0x80 || !html[j].isLetterOrNumber()))
                break;
            ++j;
        }
        const QStringView name = QStringView(html).mid(nameStart, j - nameStart);
        const bool declaration = !closing && j < n && j == nameStart &&
                                 (html[j] == QLatin1Char('!') || html[j] == QLatin1Char('?'));
        if (name.isEmpty() && !declaration) {
            out.text(c); // a lone '<' is text
            ++i;
            continue;
        }
        // The tag ends at the first '>' outside a quoted attribute value.
        QChar quote;
        qsizetype end = j;
        for (; end < n; ++end) {
            const QChar t = html[end];
            if (!quote.isNull()) {
                if (t == quote)
                    quote = QChar();
            } else if (t == QLatin1Char('"') || t == QLatin1Char('\'')) {
                quote = t;
            } else if (t == QLatin1Char('>')) {
                break;
            }
        }
        const QStringView attributes = QStringView(html).mid(j, end - j);
        i = end < n ? end + 1 : n;
        if (declaration)
            continue;

        const TagKind kind = tagKind(name);
        if (kind == TagKind::Hidden && !closing) {
            const qsizetype close =
                html.indexOf(QLatin1String("</") + name.toString(), i, Qt::CaseInsensitive);
            if (close < 0) {
                i = n;
            } else {
                const qsizetype gt = html.indexOf(QLatin1Char('>'), close);
                i = gt < 0 ? n : gt + 1;
            }
            continue;
        }
        switch (kind) {
        case TagKind::Break:
            out.lineBreak();
            break;
        case TagKind::Paragraph:
            out.blockBreak(2);
            break;
        case TagKind::ListItem:
            closing ? out.blockBreak(1) : out.bullet();
            break;
        case TagKind::Pre:
            out.blockBreak(1);
            closing ? out.leavePre() : out.enterPre();
            break;
        case TagKind::Cell:
            if (!closing)
                out.cellBreak();
            break;
        case TagKind::Line:
            out.blockBreak(1);
            break;
        case TagKind::Image:
            if (!closing) {
                const QString alt = attributeValue(attributes, QStringLiteral("alt")).simplified();
                if (!alt.isEmpty())
                    out.literal(alt);
            }
            break;
        case TagKind::Link:
            if (!closing) {
                linkHref = attributeValue(attributes, QStringLiteral("href")).trimmed();
                linkStart = out.size();
            } else if (linkStart >= 0) {
                // A web link whose text is not the address itself keeps its target.
                const bool web =
                    linkHref.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                    linkHref.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
                if (web && out.textSince(linkStart).trimmed() != linkHref)
                    out.literal(QStringLiteral(" <") + linkHref + QLatin1Char('>'));
                linkStart = -1;
                linkHref.clear();
            }
            break;
        case TagKind::Hidden:
        case TagKind::Other:
            break;
        }
    }
    return out.finish();
}

QByteArray MimeMessageBuilder::build(const Letter& message, const Mailbox& from,
                                     const ContentReader& readContent, const QDateTime& when) {
    // GMime encodes and folds the header values; the rest of the message is
    // written straight into one buffer, which costs a fraction of building
    // GMime's object tree for every mail.
    ensureGMime();
    std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> format(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(format.get(), GMIME_NEWLINE_FORMAT_DOS);

    qint64 contentSize = 0;
    for (const QList<LetterFile>* list : {&message.attachments, &message.inlineImages})
        for (const LetterFile& attachment : *list)
            contentSize += attachment.size;
    std::string out;
    out.reserve(std::size_t(message.htmlBody.size()) * 2 + 2048 +
                std::size_t(contentSize / 57 * 78 + 4096));
    // The sender is the same on every mail of a delivery run: its header is made once.
    thread_local Mailbox lastFrom;
    thread_local std::string fromHeader;
    if (fromHeader.empty() || !(lastFrom == from)) {
        fromHeader.clear();
        appendAddresses(fromHeader, "From: ", {from}, format.get());
        lastFrom = from;
    }
    out.append(fromHeader);
    if (!message.to.isEmpty())
        appendAddresses(out, "To: ", message.to, format.get());
    // Blind copies are in the envelope alone: no header names them.
    if (!message.cc.isEmpty())
        appendAddresses(out, "Cc: ", message.cc, format.get());
    if (!message.replyTo.isEmpty())
        appendAddresses(out, "Reply-To: ", message.replyTo, format.get());

    const QByteArray subject = singleLine(message.subject).toUtf8();
    const std::string subjectLine =
        "Subject: " + (subject.contains("=?") ? wholeEncodedWords(subject)
                                              : takeGChars(g_mime_utils_header_encode_text(
                                                    format.get(), subject.constData(), "utf-8")));
    appendHeader(out, takeGChars(g_mime_utils_unstructured_header_fold(nullptr, format.get(),
                                                                       subjectLine.c_str())));

    std::unique_ptr<GDateTime, GDateTimeUnref> date(newGDateTime(when));
    appendHeader(out, "Date: " + takeGChars(g_mime_utils_header_format_date(date.get())));
    const QString messageId = message.messageId.isEmpty() ? newMessageId(from) : message.messageId;
    appendHeader(out, "Message-Id: <" + messageId.toStdString() + '>');
    appendUnsubscribe(out, message.unsubscribe, from);
    out.append("MIME-Version: 1.0\r\n");

    // Each level only where it is needed: attachments make the message
    // multipart/mixed, inline images put the text in multipart/related.
    const bool mixed = !message.attachments.isEmpty();
    const bool related = !message.inlineImages.isEmpty();
    QByteArray mixedBoundary;
    QByteArray relatedBoundary;
    QStringList contentIds;
    QString html = message.htmlBody;
    if (mixed) {
        mixedBoundary = newBoundary();
        out.append("Content-Type: multipart/mixed; boundary=\"");
        out.append(mixedBoundary.constData()).append("\"\r\n\r\n--");
        out.append(mixedBoundary.constData()).append("\r\n");
    }
    if (related) {
        relatedBoundary = newBoundary();
        for (qsizetype i = 0; i < message.inlineImages.size(); ++i)
            contentIds << QString::fromLatin1(newBoundary().mid(2).toLower()) +
                              QStringLiteral(".%1@letterloom").arg(i + 1);
        html = withContentIds(message.htmlBody, message.inlineImages, contentIds);
        out.append("Content-Type: multipart/related; type=\"multipart/alternative\";"
                   " boundary=\"");
        out.append(relatedBoundary.constData()).append("\"\r\n\r\n--");
        out.append(relatedBoundary.constData()).append("\r\n");
    }

    // Readers show the last part they understand: plain text first, HTML last.
    const QByteArray boundary = newBoundary();
    const std::string_view b(boundary.constData(), std::size_t(boundary.size()));
    out.append("Content-Type: multipart/alternative; boundary=\"");
    out.append(b).append("\"\r\n\r\n");
    appendTextPart(out, b, "plain", plainTextFromHtml(html));
    appendTextPart(out, b, "html", html);
    out.append("--").append(b).append("--\r\n");

    if (related) {
        for (qsizetype i = 0; i < message.inlineImages.size(); ++i)
            appendFilePart(out, relatedBoundary, message.inlineImages[i], contentIds[i],
                           readContent, format.get());
        out.append("--").append(relatedBoundary.constData()).append("--\r\n");
    }
    if (mixed) {
        for (const LetterFile& attachment : message.attachments)
            appendFilePart(out, mixedBoundary, attachment, QString(), readContent, format.get());
        out.append("--").append(mixedBoundary.constData()).append("--\r\n");
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}
