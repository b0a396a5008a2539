#include "platform/hive/RegistryHive.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

const QByteArray kHeader5 = "Windows Registry Editor Version 5.00";
const QByteArray kHeader4 = "REGEDIT4";

QString foldCase(const QString& name) {
    return name.toCaseFolded();
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArray trimmedLeft(const QByteArray& line) {
    qsizetype i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    return line.mid(i);
}

QByteArray trimmedRight(QByteArray line) {
    while (!line.isEmpty() && isBlank(line.back()))
        line.chop(1);
    return line;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A quoted text starting at pos (on the opening quote); "\\" and "\"" are the
// escapes. Gives the text and moves pos past the closing quote.
std::optional<QByteArray> readQuoted(const QByteArray& line, qsizetype& pos) {
    QByteArray out;
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
            out += line[++i];
            continue;
        }
        out += c;
    }
    return std::nullopt;
}

QByteArray quoted(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

// Data that the text form "name"="text" keeps exactly: UTF-8 text without
// line breaks or zero bytes, followed by one zero byte.
bool fitsQuotedForm(const QByteArray& data) {
    if (data.isEmpty() || data.back() != '\0')
        return false;
    const QByteArray text = data.first(data.size() - 1);
    for (const char c : text) {
        if (c == '\0' || c == '\r' || c == '\n')
            return false;
    }
    return isValidUtf8(text);
}

void appendHexBytes(QByteArray& out, const QByteArray& data, qsizetype lineStart) {
    static const char digits[] = "0123456789abcdef";
    out.reserve(out.size() + data.size() * 3 + data.size() / 20 * 4 + 8);
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
        if (i + 1 < data.size()) {
            out += ',';
            if (out.size() - lineStart > 76) {
                out += "\\\n  ";
                lineStart = out.size() - 2;
            }
        }
    }
}

void serializeKey(QByteArray& out, const RegistryHive::Key& key, const QByteArray& path) {
    out += '[';
    out += path;
    out += "]\n";
    for (const RegistryHive::Value& value : key.values) {
        const qsizetype lineStart = out.size();
        out += value.name.isEmpty() ? QByteArray("@") : quoted(value.name.toUtf8());
        out += '=';
        if (value.type == 1 && fitsQuotedForm(value.data)) {
            out += quoted(value.data.first(value.data.size() - 1));
        } else if (value.type == 4 && value.data.size() == 4) {
            const auto* d = reinterpret_cast<const unsigned char*>(value.data.constData());
            const std::uint32_t number =
                d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
            out += "dword:" + QByteArray::number(number, 16).rightJustified(8, '0');
        } else {
            if (value.type == 3)
                out += "hex:";
            else
                out += "hex(" + QByteArray::number(value.type, 16) + "):";
            appendHexBytes(out, value.data, lineStart);
        }
        out += '\n';
    }
    out += '\n';
    for (const auto& child : key.children)
        serializeKey(out, *child, path + '\\' + child->name.toUtf8());
}

class Parser {
public:
    Parser(const QString& rootName, const QByteArray& text, bool wide)
        : m_rootName(rootName), m_lines(text.split('\n')), m_wide(wide) {
        for (QByteArray& line : m_lines) {
            if (line.endsWith('\r'))
                line.chop(1);
        }
    }

    std::optional<RegistryHive> run(RegistryHive::ParseError* error) {
        RegistryHive hive(m_rootName);
        if (!parseInto(hive)) {
            if (error)
                *error = {static_cast<int>(m_lineNo + 1), m_message};
            return std::nullopt;
        }
        return hive;
    }

private:
    bool fail(const QString& message) {
        m_message = message;
        return false;
    }

    bool parseInto(RegistryHive& hive) {
        while (m_lineNo < m_lines.size() && trimmedRight(m_lines[m_lineNo]).isEmpty())
            ++m_lineNo;
        if (m_lineNo >= m_lines.size())
            return fail(QStringLiteral("the file is empty"));
        const QByteArray header = trimmedRight(m_lines[m_lineNo]);
        if (header != kHeader5 && header != kHeader4)
            return fail(QStringLiteral("the first line is not a registry file header"));

        RegistryHive::Key* current = nullptr;
        bool inDeletedKey = false;
        for (++m_lineNo; m_lineNo < m_lines.size(); ++m_lineNo) {
            const QByteArray line = trimmedRight(trimmedLeft(m_lines[m_lineNo]));
            if (line.isEmpty() || line.startsWith(';'))
                continue;
            if (line.startsWith('[')) {
                if (!line.endsWith(']'))
                    return fail(QStringLiteral("a key line does not end with \"]\""));
                QByteArray path = line.mid(1, line.size() - 2);
                inDeletedKey = path.startsWith('-');
                if (inDeletedKey)
                    path.remove(0, 1);
                QStringList parts = QString::fromUtf8(path).split(QLatin1Char('\\'));
                if (foldCase(parts.takeFirst()) != foldCase(m_rootName))
                    return fail(QStringLiteral("a key lies outside the root %1").arg(m_rootName));
                for (const QString& part : parts) {
                    if (part.isEmpty())
                        return fail(QStringLiteral("a key path has an empty part"));
                }
                if (inDeletedKey) {
                    current = nullptr;
                    if (parts.isEmpty())
                        return fail(QStringLiteral("the root cannot be deleted"));
                    const QString last = parts.takeLast();
                    if (RegistryHive::Key* parent = hive.find(parts))
                        parent->removeChild(last);
                } else {
                    current = hive.create(parts);
                }
                continue;
            }
            if (line.startsWith('"') || line.startsWith('@')) {
                if (!current && !inDeletedKey)
                    return fail(QStringLiteral("a value comes before any key"));
                if (!parseValue(line, current))
                    return false;
                continue;
            }
            return fail(QStringLiteral("the line is neither a key nor a value"));
        }
        return true;
    }

    bool parseValue(const QByteArray& line, RegistryHive::Key* key) {
        qsizetype pos = 0;
        QString name;
        if (line[0] == '@') {
            pos = 1;
        } else {
            const auto text = readQuoted(line, pos);
            if (!text)
                return fail(QStringLiteral("a value name has no closing quote"));
            name = QString::fromUtf8(*text);
        }
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        if (pos >= line.size() || line[pos] != '=')
            return fail(QStringLiteral("a value name is not followed by \"=\""));
        ++pos;
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        const QByteArray data = line.mid(pos);

        if (data.startsWith('"')) {
            qsizetype end = 0;
            const auto text = readQuoted(data, end);
            if (!text)
                return fail(QStringLiteral("a text value has no closing quote"));
            if (!trimmedRight(data.mid(end)).isEmpty())
                return fail(QStringLiteral("text follows a text value"));
            if (key)
                key->setValue(name, 1, *text + '\0');
            return true;
        }
        if (data == "-") {
            if (key)
                key->removeValue(name);
            return true;
        }
        if (data.startsWith("dword:")) {
            const QByteArray digits = data.mid(6);
            if (digits.size() != 8)
                return fail(QStringLiteral("a dword value does not have eight digits"));
            bool ok = false;
            const std::uint32_t number = digits.toUInt(&ok, 16);
            if (!ok)
                return fail(QStringLiteral("a dword value is not hexadecimal"));
            QByteArray bytes(4, '\0');
            for (int i = 0; i < 4; ++i)
                bytes[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
            if (key)
                key->setValue(name, 4, bytes);
            return true;
        }
        if (data.startsWith("hex")) {
            std::uint32_t type = 3;
            qsizetype colon = 3;
            if (data.size() > 3 && data[3] == '(') {
                const qsizetype close = data.indexOf(')', 4);
                if (close < 0 || close == 4 || close > 12)
                    return fail(QStringLiteral("a hex type is malformed"));
                bool ok = false;
                type = data.mid(4, close - 4).toUInt(&ok, 16);
                if (!ok)
                    return fail(QStringLiteral("a hex type is not hexadecimal"));
                colon = close + 1;
            }
            if (colon >= data.size() || data[colon] != ':')
                return fail(QStringLiteral("a hex value has no \":\""));
            QByteArray bytes;
            if (!readHex(data.mid(colon + 1), bytes))
                return false;
            if (m_wide && (type == 1 || type == 2 || type == 7)) {
                bytes = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                           bytes.size() / 2)
                            .toUtf8();
            }
            if (key)
                key->setValue(name, type, bytes);
            return true;
        }
        return fail(QStringLiteral("a value has data of an unknown form"));
    }

    // Hex bytes "aa,bb,..." that may continue on the next lines after a
    // trailing "\".
    bool readHex(QByteArray text, QByteArray& bytes) {
        text = trimmedRight(text);
        QByteArray all;
        while (text.endsWith('\\')) {
            text.chop(1);
            all += text;
            if (++m_lineNo >= m_lines.size())
                return fail(QStringLiteral("a hex value continues past the end of the file"));
            text = trimmedRight(trimmedLeft(m_lines[m_lineNo]));
        }
        all += text;
        if (all.isEmpty())
            return true;
        bytes.reserve(all.size() / 3 + 1);
        qsizetype i = 0;
        while (true) {
            while (i < all.size() && isBlank(all[i]))
                ++i;
            int value = 0;
            int digits = 0;
            while (i < all.size() && hexDigit(all[i]) >= 0 && digits < 2) {
                value = value * 16 + hexDigit(all[i]);
                ++digits;
                ++i;
            }
            if (digits == 0)
                return fail(QStringLiteral("a hex value has a malformed byte"));
            bytes += static_cast<char>(value);
            while (i < all.size() && isBlank(all[i]))
                ++i;
            if (i >= all.size())
                return true;
            if (all[i] != ',')
                return fail(QStringLiteral("a hex value has a malformed byte"));
            ++i;
        }
    }

    QString m_rootName;
    QList<QByteArray> m_lines;
    bool m_wide;
    qsizetype m_lineNo = 0;
    QString m_message;
};

} // namespace

namespace {

auto childPosition(const std::vector<std::unique_ptr<RegistryHive::Key>>& children,
                   const QString& foldedName) {
    return std::lower_bound(children.begin(), children.end(), foldedName,
                            [](const std::unique_ptr<RegistryHive::Key>& key,
                               const QString& wanted) { return key->folded < wanted; });
}

} // namespace

RegistryHive::Key* RegistryHive::Key::child(const QString& name) const {
    const QString wanted = foldCase(name);
    const auto it = childPosition(children, wanted);
    return it != children.end() && (*it)->folded == wanted ? it->get() : nullptr;
}

RegistryHive::Key* RegistryHive::Key::addChild(const QString& name) {
    const QString wanted = foldCase(name);
    const auto it = childPosition(children, wanted);
    if (it != children.end() && (*it)->folded == wanted)
        return it->get();
    auto key = std::make_unique<Key>();
    key->name = name;
    key->folded = wanted;
    return children.insert(it, std::move(key))->get();
}

const RegistryHive::Value* RegistryHive::Key::value(const QString& name) const {
    const QString wanted = foldCase(name);
    for (const Value& value : values) {
        if (foldCase(value.name) == wanted)
            return &value;
    }
    return nullptr;
}

void RegistryHive::Key::setValue(const QString& name, std::uint32_t type, const QByteArray& data) {
    const QString wanted = foldCase(name);
    for (Value& value : values) {
        if (foldCase(value.name) == wanted) {
            value.type = type;
            value.data = data;
            return;
        }
    }
    values.append({name, type, data});
}

bool RegistryHive::Key::removeValue(const QString& name) {
    const QString wanted = foldCase(name);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (foldCase(values[i].name) == wanted) {
            values.removeAt(i);
            return true;
        }
    }
    return false;
}

bool RegistryHive::Key::removeChild(const QString& name) {
    const QString wanted = foldCase(name);
    const auto it = childPosition(children, wanted);
    if (it == children.end() || (*it)->folded != wanted)
        return false;
    children.erase(it);
    return true;
}

QStringList RegistryHive::Key::childNames() const {
    QStringList names;
    names.reserve(static_cast<qsizetype>(children.size()));
    for (const auto& child : children)
        names.append(child->name);
    return names;
}

RegistryHive::RegistryHive(QString rootName)
    : m_rootName(std::move(rootName)), m_root(std::make_unique<Key>()) {
    m_root->name = m_rootName;
    m_root->folded = foldCase(m_rootName);
}

RegistryHive::Key* RegistryHive::find(const QStringList& parts) const {
    Key* key = m_root.get();
    for (const QString& part : parts) {
        key = key->child(part);
        if (!key)
            return nullptr;
    }
    return key;
}

RegistryHive::Key* RegistryHive::create(const QStringList& parts) {
    Key* key = m_root.get();
    for (const QString& part : parts)
        key = key->addChild(part);
    return key;
}

std::optional<RegistryHive> RegistryHive::parse(const QString& rootName, const QByteArray& bytes,
                                                ParseError* error) {
    QByteArray text;
    bool wide = false;
    if (bytes.startsWith("\xFF\xFE")) {
        if (bytes.size() % 2 != 0) {
            if (error)
                *error = {0, QStringLiteral("the UTF-16 text ends in half a character")};
            return std::nullopt;
        }
        QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(bytes.mid(2));
        if (decoder.hasError()) {
            if (error)
                *error = {0, QStringLiteral("the file is not valid UTF-16")};
            return std::nullopt;
        }
        text = decoded.toUtf8();
        wide = true;
    } else {
        text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
        if (!isValidUtf8(text)) {
            if (error)
                *error = {0, QStringLiteral("the file is not valid UTF-8")};
            return std::nullopt;
        }
    }
    return Parser(rootName, text, wide).run(error);
}

QByteArray RegistryHive::serialize() const {
    QByteArray out = kHeader5 + "\n\n";
    serializeKey(out, *m_root, m_rootName.toUtf8());
    return out;
}
