#include "platform/mail/RecipientLine.h"

namespace {

bool hasControlCharacter(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// Cuts the line at "," and ";" outside double quotes and angle brackets.
QStringList entries(const QString& line) {
    QStringList pieces;
    QString current;
    bool quoted = false;
    bool angled = false;
    for (QChar c : line) {
        if (c == QLatin1Char('"') && !angled)
            quoted = !quoted;
        else if (c == QLatin1Char('<') && !quoted)
            angled = true;
        else if (c == QLatin1Char('>') && !quoted)
            angled = false;
        if ((c == QLatin1Char(',') || c == QLatin1Char(';')) && !quoted && !angled) {
            pieces << current;
            current.clear();
        } else {
            current += c;
        }
    }
    pieces << current;
    return pieces;
}

std::optional<QString> addressOf(const QString& entry) {
    const int open = entry.lastIndexOf(QLatin1Char('<'));
    if (open < 0)
        return entry;
    const int close = entry.indexOf(QLatin1Char('>'), open);
    if (close < 0 || !entry.mid(close + 1).trimmed().isEmpty())
        return std::nullopt;
    return entry.mid(open + 1, close - open - 1).trimmed();
}

} // namespace

bool RecipientLine::isUsableAddress(const QString& address) {
    const int at = address.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || at == address.size() - 1 || address.size() > 254)
        return false;
    const QString local = address.left(at);
    const QString domain = address.mid(at + 1);
    static const QString forbidden = QStringLiteral(" \t<>()[]\\,;:\"@");
    for (QChar c : local) {
        if (forbidden.contains(c) || hasControlCharacter(QString(c)))
            return false;
    }
    if (local.startsWith(QLatin1Char('.')) || local.endsWith(QLatin1Char('.')) ||
        local.contains(QLatin1String("..")))
        return false;
    const QStringList labels = domain.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        if (label.isEmpty() || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-')))
            return false;
        for (QChar c : label) {
            if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
                return false;
        }
    }
    return true;
}

std::optional<QStringList> RecipientLine::addresses(const QString& line) {
    if (hasControlCharacter(line))
        return std::nullopt;
    QStringList result;
    for (const QString& piece : entries(line)) {
        const QString entry = piece.trimmed();
        if (entry.isEmpty())
            continue;
        const std::optional<QString> address = addressOf(entry);
        if (!address || !isUsableAddress(*address))
            return std::nullopt;
        result << *address;
    }
    if (result.isEmpty())
        return std::nullopt;
    return result;
}
