#include "platform/mail/imap/ImapValue.h"

namespace {

class Parser {
public:
    explicit Parser(const QByteArray& wire) : m_wire(wire) {}

    std::optional<QList<ImapValue>> values(bool inList) {
        QList<ImapValue> list;
        for (;;) {
            skipSpaces();
            if (atEnd())
                return inList ? std::nullopt : std::optional(list);
            const char c = m_wire[m_pos];
            if (c == ')') {
                if (!inList)
                    return std::nullopt;
                ++m_pos;
                return list;
            }
            std::optional<ImapValue> value = next();
            if (!value)
                return std::nullopt;
            list.append(std::move(*value));
        }
    }

private:
    bool atEnd() const { return m_pos >= m_wire.size(); }
    void skipSpaces() {
        while (!atEnd() && (m_wire[m_pos] == ' ' || m_wire[m_pos] == '\r' || m_wire[m_pos] == '\n'))
            ++m_pos;
    }

    std::optional<ImapValue> next() {
        if (++m_depth > 64)
            return std::nullopt;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{m_depth};
        ImapValue value;
        const char c = m_wire[m_pos];
        if (c == '(') {
            ++m_pos;
            auto items = values(true);
            if (!items)
                return std::nullopt;
            value.kind = ImapValue::Kind::List;
            value.items = std::move(*items);
            return value;
        }
        if (c == '"') {
            value.kind = ImapValue::Kind::String;
            for (++m_pos; !atEnd(); ++m_pos) {
                char d = m_wire[m_pos];
                if (d == '"') {
                    ++m_pos;
                    return value;
                }
                if (d == '\\' && m_pos + 1 < m_wire.size())
                    d = m_wire[++m_pos];
                value.text += d;
            }
            return std::nullopt;
        }
        if (c == '{') {
            const qsizetype close = m_wire.indexOf('}', m_pos);
            if (close < 0)
                return std::nullopt;
            bool ok = false;
            QByteArray digits = m_wire.mid(m_pos + 1, close - m_pos - 1);
            if (digits.endsWith('+'))
                digits.chop(1);
            const qint64 size = digits.toLongLong(&ok);
            const qsizetype start = close + 3; // past "}\r\n"
            if (!ok || size < 0 || m_wire.mid(close + 1, 2) != "\r\n" ||
                start + size > m_wire.size())
                return std::nullopt;
            value.kind = ImapValue::Kind::String;
            value.text = m_wire.mid(start, size);
            m_pos = start + size;
            return value;
        }
        // An atom, with a bracketed section kept whole.
        const qsizetype begin = m_pos;
        int brackets = 0;
        while (!atEnd()) {
            const char d = m_wire[m_pos];
            if (d == '[')
                ++brackets;
            else if (d == ']' && brackets > 0)
                --brackets;
            else if (brackets == 0 && (d == ' ' || d == '(' || d == ')' || d == '\r' || d == '\n'))
                break;
            ++m_pos;
        }
        if (m_pos == begin)
            return std::nullopt;
        value.text = m_wire.mid(begin, m_pos - begin);
        value.kind = value.text.compare("NIL", Qt::CaseInsensitive) == 0 ? ImapValue::Kind::Nil
                                                                         : ImapValue::Kind::Atom;
        return value;
    }

    const QByteArray& m_wire;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

QByteArray keyOf(const QByteArray& atom) {
    QByteArray key = atom.toUpper();
    if (key.endsWith('>')) {
        const qsizetype open = key.lastIndexOf('<');
        if (open > 0)
            key.truncate(open);
    }
    return key;
}

} // namespace

bool ImapValue::isAtom(const char* word) const {
    return kind == Kind::Atom && text.compare(word, Qt::CaseInsensitive) == 0;
}

const ImapValue* ImapValue::valueOf(const QByteArray& key) const {
    const QByteArray wanted = keyOf(key);
    for (qsizetype i = 0; i + 1 < items.size(); i += 2)
        if (items[i].kind == Kind::Atom && keyOf(items[i].text) == wanted)
            return &items[i + 1];
    return nullptr;
}

std::optional<QList<ImapValue>> ImapValue::parse(const QByteArray& wire) {
    return Parser(wire).values(false);
}
