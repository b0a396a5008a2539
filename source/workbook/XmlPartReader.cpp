#include "source/workbook/XmlPartReader.h"

#include "source/workbook/ByteSource.h"
#include "source/workbook/WorkbookError.h"
#include "source/workbook/XmlNamespace.h"

#include <orcus/exception.hpp>
#include <orcus/sax_parser.hpp>

#include <QByteArrayView>

#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>

namespace {

// Zeros behind the text: the parser may look one character past its end.
constexpr size_t kPadding = 16;
// A parse that fails this close to the end of its text ran out of text;
// further in, the part itself is broken.
constexpr size_t kNearEnd = 64 * 1024;
// One opening tag per element still open at a point of rest. The names do
// not matter: the parser does not match end tags, and the reader's stack
// holds the real elements.
constexpr std::string_view kReopen = "<_>";

// The reader is done with the part, or its handler is: parsing ends here.
struct EndOfPart {};

[[noreturn]] void refuseDocumentType() {
    throw WorkbookError(WorkbookError::Kind::EntityDeclarations,
                        QStringLiteral("The workbook holds XML with a document type declaration, "
                                       "which a workbook never needs and which could declare "
                                       "entities; it is not read."));
}

std::uint64_t nameHash(std::string_view prefix, std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](std::string_view text) {
        for (const char c : text) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
    };
    add(prefix);
    add(":");
    add(name);
    return hash;
}

} // namespace

// The parser's handler: keeps the elements and namespaces, and hands the
// handler what it needs with namespace numbers.
class XmlPartReader::Events {
public:
    explicit Events(XmlPartReader& reader) : m_reader(reader) {}

    void doctype(const orcus::sax::doctype_declaration&) { refuseDocumentType(); }
    void start_declaration(std::string_view) { m_inDeclaration = true; }
    void end_declaration(std::string_view) { m_inDeclaration = false; }

    void attribute(const orcus::sax::parser_attribute& attribute) {
        if (m_inDeclaration)
            return;
        Pending pending{attribute.ns, attribute.name, attribute.value, false};
        if (attribute.transient) {
            // The value lives in the parser's scratch buffer until the next
            // decoded text: keep a copy for the element.
            m_copies.emplace_back(attribute.value);
            pending.copied = true;
        }
        m_pending.push_back(pending);
    }

    void start_element(const orcus::sax::parser_element& element) {
        if (size_t(element.begin_pos) < m_reader.m_prefixLength) {
            // An element of the prefix: already on the stack.
            m_pending.clear();
            m_copies.clear();
            return;
        }
        XmlPartReader& r = m_reader;
        if (r.m_stack.size() >= kMaxDepth)
            r.fail(QStringLiteral("elements nested too deep"));
        const size_t depth = r.m_stack.size() + 1;
        size_t copy = 0;
        for (Pending& pending : m_pending) {
            if (pending.copied)
                pending.value = m_copies[copy++];
            if (pending.ns.empty() && pending.name == "xmlns")
                declare(std::string_view(), pending.value, depth);
            else if (pending.ns == "xmlns")
                declare(pending.name, pending.value, depth);
        }
        m_attributes.clear();
        for (const Pending& pending : m_pending) {
            if ((pending.ns.empty() && pending.name == "xmlns") || pending.ns == "xmlns")
                continue;
            const int ns = pending.ns.empty() ? int(XmlNamespace::Other) : r.resolve(pending.ns);
            m_attributes.push_back({ns, pending.name, pending.value});
        }
        const int ns = r.resolve(element.ns);
        r.m_stack.push_back({nameHash(element.ns, element.name), ns});
        r.m_handler.startElement(ns, element.name, m_attributes);
        m_pending.clear();
        m_copies.clear();
        after(element.end_pos);
    }

    void end_element(const orcus::sax::parser_element& element) {
        XmlPartReader& r = m_reader;
        if (r.m_stack.empty() || r.m_stack.back().name != nameHash(element.ns, element.name))
            r.fail(QStringLiteral("an end tag that does not match"));
        const int ns = r.m_stack.back().ns;
        r.m_stack.pop_back();
        while (!r.m_declarations.empty() && r.m_declarations.back().depth > r.m_stack.size()) {
            r.m_declarations.pop_back();
            ++r.m_declarationsVersion;
        }
        r.m_handler.endElement(ns, element.name);
        if (r.m_stack.empty()) {
            r.m_rootClosed = true;
            throw EndOfPart{};
        }
        after(element.end_pos);
    }

    void characters(std::string_view text, bool) {
        if (!m_reader.m_stack.empty())
            m_reader.m_handler.characters(text);
    }

private:
    struct Pending {
        std::string_view ns;
        std::string_view name;
        std::string_view value;
        bool copied = false;
    };

    void declare(std::string_view prefix, std::string_view uri, size_t depth) {
        m_reader.m_declarations.push_back({std::string(prefix), XmlNamespace::fromUri(uri), depth});
        ++m_reader.m_declarationsVersion;
    }

    void after(std::ptrdiff_t endOffset) {
        if (m_reader.m_handler.done())
            throw EndOfPart{};
        if (m_reader.m_handler.atRest())
            m_reader.markRest(endOffset);
    }

    XmlPartReader& m_reader;
    bool m_inDeclaration = false;
    std::vector<Pending> m_pending;
    std::vector<std::string> m_copies;
    std::vector<XmlPartHandler::Attribute> m_attributes;
};

XmlPartReader::XmlPartReader(ByteSource& source, XmlPartHandler& handler, QString partName,
                             const std::atomic<bool>* stop, size_t piece)
    : m_source(source), m_handler(handler), m_partName(std::move(partName)), m_stop(stop),
      m_piece(std::max<size_t>(piece, 1)) {
    m_buffer.assign(kPadding, '\0');
}

XmlPartReader::~XmlPartReader() = default;

void XmlPartReader::fail(const QString& detail) const {
    throw WorkbookError::damaged(m_partName + QStringLiteral(": ") + detail);
}

double XmlPartReader::progress() const {
    if (m_finished || m_source.total() == 0)
        return m_finished ? 1.0 : 0.0;
    return double(m_source.produced()) / double(m_source.total());
}

int XmlPartReader::resolve(std::string_view prefix) {
    if (m_cachedVersion == m_declarationsVersion && prefix == m_cachedPrefix)
        return m_cachedNs;
    int ns = XmlNamespace::Other;
    if (prefix == "xml") {
        ns = XmlNamespace::Xml;
    } else {
        for (auto it = m_declarations.rbegin(); it != m_declarations.rend(); ++it) {
            if (it->prefix == prefix) {
                ns = it->ns;
                break;
            }
        }
    }
    m_cachedPrefix.assign(prefix);
    m_cachedNs = ns;
    m_cachedVersion = m_declarationsVersion;
    return ns;
}

void XmlPartReader::markRest(std::ptrdiff_t offset) {
    m_restOffset = size_t(offset);
    m_restStack = m_stack;
    if (m_restDeclarationsVersion != m_declarationsVersion) {
        m_restDeclarations = m_declarations;
        m_restDeclarationsVersion = m_declarationsVersion;
    }
}

void XmlPartReader::fill() {
    m_buffer.resize(m_length);
    m_source.read(m_buffer, m_piece);
    m_length = m_buffer.size();
    m_buffer.append(kPadding, '\0');
}

size_t XmlPartReader::cut() const {
    // After the last complete end tag or empty-element tag: the parser then
    // never meets the end of its text inside a name, a value or a reference,
    // where it would read on.
    const std::string_view text(m_buffer.data(), m_length);
    for (size_t close = text.rfind('>'); close != std::string_view::npos && close > m_prefixLength;
         close = text.rfind('>', close - 1)) {
        const size_t open = text.rfind('<', close);
        if (open == std::string_view::npos || open < m_prefixLength)
            return 0;
        if (text[open + 1] == '/' || text[close - 1] == '/')
            return close + 1;
    }
    return 0;
}

namespace {

bool isNameByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
           b == '-' || b == '.' || b == ':' || b >= 0x80;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Checks the markup of a text that ends after a tag, the way the parser
// needs it: every tag complete and well made, values quoted without "<",
// references that name a character or an entity, comments, CDATA and
// processing instructions closed. Gives what is wrong, or nothing. A text
// may end inside a comment, CDATA or a value that holds a ">" (it was cut
// there, not at a tag): cutShort() then tells that more of the part may
// make it whole.
class Screen {
public:
    explicit Screen(std::string_view text) : m_text(text) {}

    bool cutShort() const { return m_short; }

    std::optional<QString> run() {
        while (m_at < m_text.size()) {
            const size_t next = m_text.find_first_of("<&", m_at);
            if (next == std::string_view::npos)
                return std::nullopt;
            m_at = next;
            if (m_text[m_at] == '&') {
                if (auto wrong = reference())
                    return wrong;
                continue;
            }
            if (auto wrong = markup())
                return wrong;
        }
        return std::nullopt;
    }

private:
    bool startsWith(std::string_view what) const { return m_text.substr(m_at).starts_with(what); }
    bool atEnd() const { return m_at >= m_text.size(); }

    std::optional<QString> ranOut(const QString& what) {
        m_short = true;
        return what;
    }

    std::optional<QString> skipTo(std::string_view end, const char* what) {
        const size_t found = m_text.find(end, m_at);
        if (found == std::string_view::npos)
            return ranOut(QStringLiteral("%1 without its end").arg(QLatin1String(what)));
        m_at = found + end.size();
        return std::nullopt;
    }

    std::optional<QString> markup() {
        if (startsWith("<!--"))
            return skipTo("-->", "a comment");
        if (startsWith("<![CDATA["))
            return skipTo("]]>", "a CDATA section");
        if (startsWith("<!"))
            refuseDocumentType();
        if (startsWith("<?"))
            return skipTo("?>", "a processing instruction");
        ++m_at;
        const bool endTag = m_at < m_text.size() && m_text[m_at] == '/';
        if (endTag)
            ++m_at;
        if (atEnd())
            return ranOut(QStringLiteral("a tag without its end"));
        if (!name())
            return QStringLiteral("a tag without a name");
        for (;;) {
            const bool blank = skipBlanks();
            if (atEnd())
                return ranOut(QStringLiteral("a tag without its end"));
            const char c = m_text[m_at];
            if (c == '>') {
                ++m_at;
                return std::nullopt;
            }
            if (c == '/' && !endTag && m_at + 1 == m_text.size())
                return ranOut(QStringLiteral("a tag without its end"));
            if (c == '/' && !endTag && m_text[m_at + 1] == '>') {
                m_at += 2;
                return std::nullopt;
            }
            if (endTag || !blank || !name())
                return QStringLiteral("a malformed tag");
            skipBlanks();
            if (atEnd())
                return ranOut(QStringLiteral("an attribute without a value"));
            if (m_text[m_at] != '=')
                return QStringLiteral("an attribute without a value");
            ++m_at;
            skipBlanks();
            if (atEnd())
                return ranOut(QStringLiteral("an attribute without a value"));
            if (auto wrong = value())
                return wrong;
        }
    }

    bool name() {
        const size_t start = m_at;
        while (m_at < m_text.size() && isNameByte(m_text[m_at]))
            ++m_at;
        return m_at > start && !isdigit(static_cast<unsigned char>(m_text[start])) &&
               m_text[start] != '-' && m_text[start] != '.' && m_text[start] != ':';
    }

    bool skipBlanks() {
        const size_t start = m_at;
        while (m_at < m_text.size() && isBlank(m_text[m_at]))
            ++m_at;
        return m_at > start;
    }

    std::optional<QString> value() {
        if (m_at >= m_text.size() || (m_text[m_at] != '"' && m_text[m_at] != '\''))
            return QStringLiteral("an attribute value without quotes");
        const char quote = m_text[m_at++];
        for (;;) {
            const size_t next = m_text.find_first_of(quote == '"' ? "\"<&" : "'<&", m_at);
            if (next == std::string_view::npos)
                return ranOut(QStringLiteral("an attribute value without its end"));
            if (m_text[next] == '<')
                return QStringLiteral("an attribute value without its end");
            m_at = next;
            if (m_text[m_at] == quote) {
                ++m_at;
                return std::nullopt;
            }
            if (auto wrong = reference())
                return wrong;
        }
    }

    // A reference the parser can read: "&name;" (one it does not know it
    // leaves as written) or "&#...;" naming a character.
    std::optional<QString> reference() {
        const size_t end = m_text.find(';', m_at);
        if (end == std::string_view::npos && m_text.size() - m_at <= 12)
            return ranOut(QStringLiteral("a reference without its end"));
        if (end == std::string_view::npos || end - m_at > 12)
            return QStringLiteral("a reference without its end");
        const std::string_view name = m_text.substr(m_at + 1, end - m_at - 1);
        m_at = end + 1;
        if (name.empty())
            return QStringLiteral("an empty reference");
        if (name.front() != '#') {
            for (const char c : name) {
                if (!isNameByte(c))
                    return QStringLiteral("a malformed reference");
            }
            return std::nullopt;
        }
        const bool hex = name.size() > 1 && name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        unsigned long code = 0;
        const auto [last, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.empty() || ec != std::errc() || last != digits.data() + digits.size() ||
            code == 0 || code > 0x10FFFF)
            return QStringLiteral("a reference to no character");
        return std::nullopt;
    }

    std::string_view m_text;
    size_t m_at = 0;
    bool m_short = false;
};

} // namespace

bool XmlPartReader::screen(size_t end) const {
    const std::string_view text(m_buffer.data() + m_prefixLength, end - m_prefixLength);
    if (!QByteArrayView(text.data(), qsizetype(text.size())).isValidUtf8())
        fail(QStringLiteral("text that is not UTF-8"));
    Screen screen(text);
    if (const std::optional<QString> wrong = screen.run()) {
        if (!screen.cutShort() || m_source.atEnd())
            fail(*wrong);
        return false;
    }
    return true;
}

bool XmlPartReader::step() {
    if (m_finished)
        return false;
    if (m_stop && m_stop->load())
        throw WorkbookError(WorkbookError::Kind::Stopped, QStringLiteral("Stopped."));
    fill();
    const size_t end = cut();
    if (end == 0 && m_source.atEnd())
        fail(QStringLiteral("the part ends inside an element"));
    if (end == 0 || !screen(end)) {
        // No end tag yet, or the last one stands inside a comment, CDATA or
        // a value: the next piece brings the rest.
        if (m_length - m_prefixLength > kMaxRecord)
            throw WorkbookError(WorkbookError::Kind::CellTooLarge,
                                QStringLiteral("The workbook holds a row of more than 64 MB; it "
                                               "is not read."));
        return true;
    }
    parse(end);
    return !m_finished;
}

void XmlPartReader::readAll() {
    while (step()) {
    }
}

void XmlPartReader::parse(size_t end) {
    Events events(*this);
    orcus::sax_parser<Events> parser(m_buffer.data(), end, events);
    try {
        parser.parse();
    } catch (const EndOfPart&) {
        m_finished = true;
        return;
    } catch (const orcus::parse_error& e) {
        // Cut inside a comment or CDATA that holds an end tag: read on with
        // more of the part.
        if (m_source.atEnd() || e.offset() < 0 || size_t(e.offset()) + kNearEnd < end)
            fail(QString::fromUtf8(e.what()));
    } catch (const WorkbookError&) {
        throw;
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    if (m_source.atEnd())
        fail(QStringLiteral("the part ends inside an element"));
    resume();
}

void XmlPartReader::resume() {
    m_handler.rollBack();
    m_stack = m_restStack;
    if (m_restDeclarationsVersion != m_declarationsVersion) {
        m_declarations = m_restDeclarations;
        // A new number, so that no resolved prefix is taken from the cache.
        m_restDeclarationsVersion = ++m_declarationsVersion;
    }
    if (m_restOffset > m_prefixLength) {
        // Moves the rest of the part to the front, behind a new prefix.
        std::string prefix;
        for (size_t i = 0; i < m_stack.size(); ++i)
            prefix += kReopen;
        const size_t tail = m_length - m_restOffset;
        std::string next;
        next.reserve(prefix.size() + tail + m_piece + kPadding);
        next += prefix;
        next.append(m_buffer, m_restOffset, tail);
        m_buffer = std::move(next);
        m_length = m_buffer.size();
        m_buffer.append(kPadding, '\0');
        m_prefixLength = prefix.size();
        m_restOffset = m_prefixLength;
    }
    if (m_length - m_prefixLength > kMaxRecord)
        throw WorkbookError(WorkbookError::Kind::CellTooLarge,
                            QStringLiteral("The workbook holds a row of more than 64 MB; it is "
                                           "not read."));
}
