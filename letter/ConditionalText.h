#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// The conditional blocks of a draft's subject or HTML body, read once per
// draft; each row then chooses its branches (apply). A block is
// "[IF Column]...[END IF]" (the value is not empty), "[IF Column=value]"
// (the value equals value), "[IF NOT Column]" and "[IF NOT Column=value]",
// each with an optional "[ELSE]"; blocks nest. Tags are found without
// regard to letter case; a tag is one piece between "[" and "]" on one line
// with no markup inside. Values are compared as the placeholders match
// names: letter case ignored (Unicode-aware), and here surrounding spaces
// too; a value of spaces only counts as empty.
class ConditionalText {
public:
    enum class Kind {
        Text, // a subject: what a row does not choose goes away
        Html, // a body: what goes away keeps the tags that the HTML around it needs
    };

    // What makes the text unusable, where it starts.
    struct Problem {
        qsizetype offset = 0; // in the text, from 0
        int line = 1;         // from 1
        int column = 1;       // from 1, in characters
        QString message;
    };

    ConditionalText() = default;
    // Reads the blocks; a column is named as the placeholders name it (the
    // first of that name wins).
    static ConditionalText parse(const QString& text, const QStringList& columnNames, Kind kind);

    const QString& text() const { return m_text; }
    bool hasBlocks() const { return !m_tags.empty(); }
    const QList<Problem>& problems() const { return m_problems; }

    // The text with each block replaced by the branch the row's values (in
    // column order; a value the row lacks is empty) choose, the tags gone.
    // The text itself when it has no blocks, or problems.
    QString apply(const QStringList& values) const;
    // The text without its tags, every branch kept: what the placeholders
    // of any row are found in.
    QString withoutTags() const;

    // Of markup that goes away with a branch, the tags that stay: every
    // element that starts and ends inside it goes whole (with all inside
    // it), and so do tags without an end (<br>, <img>, comments); a start or
    // end tag whose partner lies outside stays, so the HTML around keeps
    // its shape.
    static QString markupKept(QStringView dropped);

    static bool isEmptyValue(const QString& value);
    static bool sameValue(const QString& value, const QString& wanted);

private:
    struct Tag {
        enum class Type { If, Else, End };
        Type type = Type::If;
        qsizetype start = 0;
        qsizetype end = 0; // behind the "]"
        // Of an If: the column (from 0), and what is asked of its value.
        int column = -1;
        bool negated = false;
        bool compares = false;
        QString wanted;
    };

    bool holds(const Tag& tag, const QStringList& values) const;
    void addProblem(qsizetype offset, const QString& message);

    QString m_text;
    Kind m_kind = Kind::Text;
    std::vector<Tag> m_tags; // in the order of the text
    QList<Problem> m_problems;
};
