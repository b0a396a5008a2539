#include "letter/ConditionalText.h"

#include <QSet>

#include <algorithm>

namespace {

bool isTagBreak(QChar c) {
    return c == u'[' || c == u']' || c == u'<' || c == u'>' || c == u'\r' || c == u'\n';
}

// The few entities an HTML editor writes into text (a space it keeps,
// an ampersand), so that a tag reads the same in the body as typed.
QString decodeEntities(QStringView text) {
    if (!text.contains(u'&'))
        return text.toString();
    static const std::pair<const char*, QChar> kNamed[] = {
        {"amp", u'&'},  {"lt", u'<'},    {"gt", u'>'},
        {"quot", u'"'}, {"apos", u'\''}, {"nbsp", QChar(0x00A0)},
    };
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype semicolon = text.at(i) == u'&' ? text.indexOf(u';', i + 1) : -1;
        if (semicolon > i + 1 && semicolon - i <= 10) {
            const QStringView name = text.mid(i + 1, semicolon - i - 1);
            bool decoded = false;
            if (name.startsWith(u'#')) {
                bool ok = false;
                const uint code = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X')
                                      ? name.mid(2).toUInt(&ok, 16)
                                      : name.mid(1).toUInt(&ok, 10);
                if (ok && code > 0 && code <= 0x10FFFF && QChar::isPrint(char32_t(code))) {
                    const char32_t character = code;
                    out += QString::fromUcs4(&character, 1);
                    decoded = true;
                }
            } else {
                for (const auto& [entity, character] : kNamed) {
                    if (name == QLatin1String(entity)) {
                        out += character;
                        decoded = true;
                        break;
                    }
                }
            }
            if (decoded) {
                i = semicolon;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// Non-breaking spaces read as spaces; the text without what surrounds it.
QString normalised(QString text) {
    text.replace(QChar(0x00A0), u' ');
    return text.trimmed();
}

bool startsWithWord(QStringView text, QLatin1StringView word) {
    return text.size() > word.size() && text.startsWith(word, Qt::CaseInsensitive) &&
           text.at(word.size()).isSpace();
}

// "END IF", "END  IF" or "ENDIF" in any letter case.
bool isEndIf(QStringView text) {
    if (!text.startsWith(QLatin1StringView("END"), Qt::CaseInsensitive))
        return false;
    return text.mid(3).trimmed().compare(QLatin1StringView("IF"), Qt::CaseInsensitive) == 0;
}

// What stands at a "[": a tag, a tag cut by markup or a line break, or
// something else (a placeholder, text).
struct Found {
    enum class What { Nothing, If, Else, End, Cut };
    What what = What::Nothing;
    qsizetype end = 0; // behind the "]"
    QString condition; // of an If
};

Found readTag(const QString& text, qsizetype at, bool html) {
    qsizetype close = at + 1;
    while (close < text.size() && !isTagBreak(text.at(close)))
        ++close;
    const QStringView raw = QStringView(text).mid(at + 1, close - at - 1);
    const QString inner = normalised(html ? decodeEntities(raw) : raw.toString());
    Found found;
    if (close < text.size() && text.at(close) == u']') {
        found.end = close + 1;
        if (startsWithWord(inner, QLatin1StringView("IF")) ||
            inner.compare(QLatin1StringView("IF"), Qt::CaseInsensitive) == 0) {
            found.what = Found::What::If;
            found.condition = inner.mid(2).trimmed();
        } else if (inner.compare(QLatin1StringView("ELSE"), Qt::CaseInsensitive) == 0) {
            found.what = Found::What::Else;
        } else if (isEndIf(inner)) {
            found.what = Found::What::End;
        }
        return found;
    }
    // Not closed on its line before markup: a tag a formatting change or a
    // line break cut, when it starts like one.
    const bool cut = startsWithWord(inner + u' ', QLatin1StringView("IF")) ||
                     inner.compare(QLatin1StringView("ELSE"), Qt::CaseInsensitive) == 0 ||
                     isEndIf(inner);
    if (cut) {
        found.what = Found::What::Cut;
        found.end = close;
    }
    return found;
}

int columnNamed(const QStringList& names, const QString& name) {
    for (qsizetype j = 0; j < names.size(); ++j)
        if (names.at(j).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return int(j);
    return -1;
}

// Elements that have no end tag.
bool isVoidElement(const QString& name) {
    static const QSet<QString> kVoid = {
        QStringLiteral("area"),  QStringLiteral("base"),  QStringLiteral("br"),
        QStringLiteral("col"),   QStringLiteral("embed"), QStringLiteral("hr"),
        QStringLiteral("img"),   QStringLiteral("input"), QStringLiteral("link"),
        QStringLiteral("meta"),  QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"),
    };
    return kVoid.contains(name);
}

// One piece of markup in a dropped part.
struct Markup {
    enum class Type { Start, End, Alone };
    Type type = Type::Alone;
    qsizetype start = 0;
    qsizetype end = 0;
    QString name; // lower case
};

// The markup of text, in order. A "<" that starts no tag is text; a tag
// that does not end within the text ends the markup.
std::vector<Markup> markupOf(QStringView text) {
    std::vector<Markup> found;
    qsizetype i = text.indexOf(u'<');
    while (i >= 0 && i + 1 < text.size()) {
        Markup m;
        m.start = i;
        if (text.mid(i).startsWith(QLatin1StringView("<!--"))) {
            const qsizetype close = text.indexOf(QLatin1StringView("-->"), i + 4);
            m.end = close < 0 ? text.size() : close + 3;
            found.push_back(m);
            i = text.indexOf(u'<', m.end);
            continue;
        }
        const QChar next = text.at(i + 1);
        const bool endTag = next == u'/';
        const qsizetype nameStart = i + (endTag ? 2 : 1);
        const bool declaration = next == u'!' || next == u'?';
        if (!declaration && (nameStart >= text.size() || !text.at(nameStart).isLetter())) {
            i = text.indexOf(u'<', i + 1);
            continue;
        }
        // The tag runs to the first ">" outside quotes.
        qsizetype close = nameStart;
        QChar quote;
        for (; close < text.size(); ++close) {
            const QChar c = text.at(close);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                break;
            }
        }
        if (close >= text.size())
            break;
        m.end = close + 1;
        if (!declaration) {
            qsizetype nameEnd = nameStart;
            while (nameEnd < close && (text.at(nameEnd).isLetterOrNumber() ||
                                       text.at(nameEnd) == u'-' || text.at(nameEnd) == u':'))
                ++nameEnd;
            m.name = text.mid(nameStart, nameEnd - nameStart).toString().toLower();
            const bool selfClosed = text.at(close - 1) == u'/';
            m.type = endTag                                ? Markup::Type::End
                     : selfClosed || isVoidElement(m.name) ? Markup::Type::Alone
                                                           : Markup::Type::Start;
        }
        found.push_back(m);
        i = text.indexOf(u'<', m.end);
    }
    return found;
}

} // namespace

bool ConditionalText::isEmptyValue(const QString& value) {
    return normalised(value).isEmpty();
}

bool ConditionalText::sameValue(const QString& value, const QString& wanted) {
    return normalised(value).compare(normalised(wanted), Qt::CaseInsensitive) == 0;
}

void ConditionalText::addProblem(qsizetype offset, const QString& message) {
    Problem problem;
    problem.offset = offset;
    const QStringView before = QStringView(m_text).left(offset);
    problem.line = int(before.count(u'\n')) + 1;
    problem.column = int(offset - (before.lastIndexOf(u'\n') + 1)) + 1;
    problem.message = message;
    m_problems.append(problem);
}

ConditionalText ConditionalText::parse(const QString& text, const QStringList& columnNames,
                                       Kind kind) {
    ConditionalText parsed;
    parsed.m_text = text;
    parsed.m_kind = kind;
    // The If tags not yet ended, by index into m_tags, and whether each had its Else.
    std::vector<std::pair<std::size_t, bool>> open;
    for (qsizetype at = text.indexOf(u'['); at >= 0; at = text.indexOf(u'[', at + 1)) {
        const Found found = readTag(text, at, kind == Kind::Html);
        Tag tag;
        tag.start = at;
        tag.end = found.end;
        switch (found.what) {
        case Found::What::Nothing:
            continue;
        case Found::What::Cut:
            parsed.addProblem(at, QStringLiteral("A block tag is cut by markup or a line break: "
                                                 "type [IF ...], [ELSE] and [END IF] each in one "
                                                 "piece, without a change of formatting inside."));
            continue;
        case Found::What::If: {
            tag.type = Tag::Type::If;
            QString condition = found.condition;
            if (startsWithWord(condition, QLatin1StringView("NOT"))) {
                tag.negated = true;
                condition = condition.mid(3).trimmed();
            }
            const qsizetype equals = condition.indexOf(u'=');
            const QString name = (equals < 0 ? condition : condition.left(equals)).trimmed();
            if (equals >= 0) {
                tag.compares = true;
                tag.wanted = condition.mid(equals + 1).trimmed();
            }
            tag.column = columnNamed(columnNames, name);
            if (name.isEmpty())
                parsed.addProblem(at, QStringLiteral("The [IF] names no column."));
            else if (tag.column < 0)
                parsed.addProblem(at, QStringLiteral("[IF %1] names no column of the mail "
                                                     "receiver source.")
                                          .arg(name));
            open.emplace_back(parsed.m_tags.size(), false);
            break;
        }
        case Found::What::Else:
            tag.type = Tag::Type::Else;
            if (open.empty()) {
                parsed.addProblem(at, QStringLiteral("[ELSE] has no [IF before it."));
                continue;
            }
            if (open.back().second) {
                parsed.addProblem(at, QStringLiteral("[ELSE] follows another [ELSE] of the "
                                                     "same [IF."));
                continue;
            }
            open.back().second = true;
            break;
        case Found::What::End:
            tag.type = Tag::Type::End;
            if (open.empty()) {
                parsed.addProblem(at, QStringLiteral("[END IF] has no [IF before it."));
                continue;
            }
            open.pop_back();
            break;
        }
        parsed.m_tags.push_back(tag);
        at = tag.end - 1;
    }
    for (const auto& [index, hasElse] : open) {
        const Tag& tag = parsed.m_tags[index];
        parsed.addProblem(
            tag.start,
            QStringLiteral("%1 has no [END IF].").arg(text.mid(tag.start, tag.end - tag.start)));
    }
    std::stable_sort(parsed.m_problems.begin(), parsed.m_problems.end(),
                     [](const Problem& a, const Problem& b) { return a.offset < b.offset; });
    return parsed;
}

bool ConditionalText::holds(const Tag& tag, const QStringList& values) const {
    const QString value = values.value(tag.column);
    const bool holds = tag.compares ? sameValue(value, tag.wanted) : !isEmptyValue(value);
    return holds != tag.negated;
}

QString ConditionalText::apply(const QStringList& values) const {
    if (m_tags.empty() || !m_problems.isEmpty())
        return m_text;
    QString out;
    out.reserve(m_text.size());
    const QStringView text(m_text);
    qsizetype keptEnd = 0;
    const auto keep = [&](qsizetype from, qsizetype to) {
        if (from >= to)
            return;
        if (from > keptEnd && m_kind == Kind::Html) {
            const QStringView gap = text.mid(keptEnd, from - keptEnd);
            if (gap.contains(u'<'))
                out += markupKept(gap);
        }
        out += text.mid(from, to - from);
        keptEnd = to;
    };

    struct Open {
        bool outerLive;
        bool holds;
    };
    std::vector<Open> open;
    bool live = true;
    qsizetype from = 0;
    for (const Tag& tag : m_tags) {
        if (live)
            keep(from, tag.start);
        from = tag.end;
        switch (tag.type) {
        case Tag::Type::If: {
            const bool holds = this->holds(tag, values);
            open.push_back({live, holds});
            live = live && holds;
            break;
        }
        case Tag::Type::Else:
            live = open.back().outerLive && !open.back().holds;
            break;
        case Tag::Type::End:
            live = open.back().outerLive;
            open.pop_back();
            break;
        }
    }
    if (live)
        keep(from, text.size());
    if (keptEnd < text.size() && m_kind == Kind::Html) {
        const QStringView gap = text.mid(keptEnd);
        if (gap.contains(u'<'))
            out += markupKept(gap);
    }
    return out;
}

QString ConditionalText::withoutTags() const {
    if (m_tags.empty())
        return m_text;
    QString out;
    out.reserve(m_text.size());
    qsizetype from = 0;
    for (const Tag& tag : m_tags) {
        out += QStringView(m_text).mid(from, tag.start - from);
        from = tag.end;
    }
    out += QStringView(m_text).mid(from);
    return out;
}

QString ConditionalText::markupKept(QStringView dropped) {
    const std::vector<Markup> markup = markupOf(dropped);
    // Where an element that starts and ends here goes whole: +1 at its
    // start tag, -1 behind its end tag, summed in order.
    std::vector<int> goes(markup.size() + 1, 0);
    std::vector<std::size_t> started;
    for (std::size_t i = 0; i < markup.size(); ++i) {
        const Markup& m = markup[i];
        if (m.type == Markup::Type::Start) {
            started.push_back(i);
        } else if (m.type == Markup::Type::End) {
            // The latest start of the same name; elements started after it
            // end with it.
            const auto match = std::find_if(started.rbegin(), started.rend(), [&](std::size_t s) {
                return markup[s].name == m.name;
            });
            if (match != started.rend()) {
                ++goes[*match];
                --goes[i + 1];
                started.erase(std::prev(match.base()), started.end());
            }
        }
    }
    QString kept;
    int inside = 0;
    for (std::size_t i = 0; i < markup.size(); ++i) {
        inside += goes[i];
        const Markup& m = markup[i];
        if (inside == 0 && m.type != Markup::Type::Alone)
            kept += dropped.mid(m.start, m.end - m.start);
    }
    return kept;
}
