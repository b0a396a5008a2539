// Fuzz target for the conditional blocks of a subject: the text each row
// chooses is held against a plain reference that reads the tags into a tree
// of blocks and evaluates it block by block. A text the reference finds
// unbalanced or naming an unknown column must be refused, and a refused text
// is never half chosen. For a body without markup or entities the choice is
// the subject's.
#include "FuzzInput.h"
#include "letter/ConditionalText.h"

#include <QStringList>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct Token {
    enum class Type { Text, If, Else, End } type = Type::Text;
    QString text; // of Text
    int column = -1;
    bool negated = false;
    bool compares = false;
    QString wanted;
};

QString plain(QString text) {
    text.replace(QChar(0x00A0), u' ');
    return text.trimmed();
}

bool wordFollows(const QString& text, const QString& word) {
    return text.size() > word.size() && text.startsWith(word, Qt::CaseInsensitive) &&
           text.at(word.size()).isSpace();
}

// What a bracketed piece is: a tag, or text. Gives false when a tag names no
// known column.
bool classify(const QString& inner, const QStringList& names, Token& token) {
    const QString tag = plain(inner);
    token.type = Token::Type::Text;
    if (tag.compare(QLatin1String("ELSE"), Qt::CaseInsensitive) == 0) {
        token.type = Token::Type::Else;
        return true;
    }
    if (tag.startsWith(QLatin1String("END"), Qt::CaseInsensitive) &&
        tag.mid(3).trimmed().compare(QLatin1String("IF"), Qt::CaseInsensitive) == 0) {
        token.type = Token::Type::End;
        return true;
    }
    if (tag.compare(QLatin1String("IF"), Qt::CaseInsensitive) != 0 &&
        !wordFollows(tag, QStringLiteral("IF")))
        return true;
    token.type = Token::Type::If;
    QString condition = tag.mid(2).trimmed();
    if (wordFollows(condition, QStringLiteral("NOT"))) {
        token.negated = true;
        condition = condition.mid(3).trimmed();
    }
    const qsizetype equals = condition.indexOf(u'=');
    const QString name = (equals < 0 ? condition : condition.left(equals)).trimmed();
    if (equals >= 0) {
        token.compares = true;
        token.wanted = condition.mid(equals + 1).trimmed();
    }
    for (qsizetype j = 0; j < names.size() && token.column < 0; ++j)
        if (names.at(j).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            token.column = int(j);
    return !name.isEmpty() && token.column >= 0;
}

Token textToken(const QString& text) {
    Token token;
    token.text = text;
    return token;
}

bool breaksTag(QChar c) {
    return c == u'[' || c == u']' || c == u'<' || c == u'>' || c == u'\r' || c == u'\n';
}

// The text as tokens; false when a tag names no known column.
bool tokenize(const QString& text, const QStringList& names, std::vector<Token>& tokens) {
    bool known = true;
    QString pending;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == u'[') {
            qsizetype close = i + 1;
            while (close < text.size() && !breaksTag(text.at(close)))
                ++close;
            if (close < text.size() && text.at(close) == u']') {
                Token token;
                known = classify(text.mid(i + 1, close - i - 1), names, token) && known;
                if (token.type != Token::Type::Text) {
                    tokens.push_back(textToken(pending));
                    pending.clear();
                    tokens.push_back(token);
                    i = close + 1;
                    continue;
                }
            }
        }
        pending += text.at(i++);
    }
    tokens.push_back(textToken(pending));
    return known;
}

// A block: its condition, its two branches as lists of parts.
struct Node {
    QString text;
    std::optional<Token> condition;
    std::vector<Node> then;
    std::vector<Node> otherwise;
};

// Reads parts up to an Else or End (left at at); nullopt when unbalanced.
std::optional<std::vector<Node>> readParts(const std::vector<Token>& tokens, std::size_t& at) {
    std::vector<Node> parts;
    while (at < tokens.size()) {
        const Token& token = tokens[at];
        if (token.type == Token::Type::Else || token.type == Token::Type::End)
            return parts;
        ++at;
        if (token.type == Token::Type::Text) {
            parts.push_back({token.text, std::nullopt, {}, {}});
            continue;
        }
        Node block{QString(), token, {}, {}};
        auto then = readParts(tokens, at);
        if (!then || at >= tokens.size())
            return std::nullopt;
        block.then = std::move(*then);
        if (tokens[at].type == Token::Type::Else) {
            ++at;
            auto otherwise = readParts(tokens, at);
            if (!otherwise || at >= tokens.size() || tokens[at].type != Token::Type::End)
                return std::nullopt;
            block.otherwise = std::move(*otherwise);
        }
        ++at; // the End
        parts.push_back(std::move(block));
    }
    return parts;
}

bool holds(const Token& condition, const QStringList& values) {
    const QString value = plain(values.value(condition.column));
    const bool result = condition.compares
                            ? value.compare(plain(condition.wanted), Qt::CaseInsensitive) == 0
                            : !value.isEmpty();
    return result != condition.negated;
}

void evaluate(const std::vector<Node>& parts, const QStringList& values, QString& out) {
    for (const Node& part : parts) {
        if (!part.condition)
            out += part.text;
        else
            evaluate(holds(*part.condition, values) ? part.then : part.otherwise, values, out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const int columns = input.byte() % 5;
    const int valueCount = input.byte() % 6;
    QStringList names;
    for (int j = 0; j < columns; ++j)
        names.append(input.text());
    QStringList values;
    for (int j = 0; j < valueCount; ++j)
        values.append(input.text());
    const QString text = input.restText();

    const ConditionalText parsed = ConditionalText::parse(text, names, ConditionalText::Kind::Text);
    const QString chosen = parsed.apply(values);
    std::vector<Token> tokens;
    const bool known = tokenize(text, names, tokens);
    std::size_t at = 0;
    const auto tree = readParts(tokens, at);
    const bool usable = known && tree && at == tokens.size();
    if (parsed.problems().isEmpty()) {
        if (!usable)
            std::abort();
        QString expected;
        evaluate(*tree, values, expected);
        if (chosen != expected)
            std::abort();
    } else if (chosen != text) {
        std::abort();
    }
    if (!usable && parsed.problems().isEmpty())
        std::abort();

    // Without markup or entities a body chooses as a subject does.
    if (!text.contains(u'<') && !text.contains(u'>') && !text.contains(u'&')) {
        const ConditionalText body =
            ConditionalText::parse(text, names, ConditionalText::Kind::Html);
        if (body.problems().size() != parsed.problems().size() || body.apply(values) != chosen)
            std::abort();
    }
    return 0;
}
