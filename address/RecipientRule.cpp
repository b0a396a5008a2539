#include "address/RecipientRule.h"

#include <idn2.h>

#include <cstdlib>

namespace {

bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator || c.category() == QChar::Other_Control;
}

bool hasControlCharacter(QStringView text) {
    for (const QChar c : text)
        if (isControl(c))
            return true;
    return false;
}

QString unquoteName(QString name) {
    name = name.trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
        name = name.mid(1, name.size() - 2);
        name.replace(QLatin1String("\\\""), QLatin1String("\""));
        name.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    }
    return name.trimmed();
}

bool isAsciiLetterOrDigit(char16_t u) {
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// The domain in its IDNA form (lower case), or empty when it has none: a
// domain beyond ASCII that IDNA2008 (with the TR46 mapping) does not take,
// or a label that is not letters, digits and inner hyphens.
QString asciiDomain(QStringView domain) {
    QString ascii;
    bool plain = true;
    for (const QChar c : domain)
        plain = plain && c.unicode() < 0x80;
    if (plain) {
        ascii = domain.toString();
    } else {
        char* converted = nullptr;
        const QByteArray utf8 = domain.toUtf8();
        if (idn2_to_ascii_8z(utf8.constData(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) !=
            IDN2_OK)
            return QString();
        ascii = QString::fromLatin1(converted);
        std::free(converted);
    }
    if (ascii.isEmpty() || ascii.size() > 253)
        return QString();
    for (const QStringView label : QStringView(ascii).split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-')))
            return QString();
        for (const QChar c : label) {
            if (!isAsciiLetterOrDigit(c.unicode()) && c != QLatin1Char('-'))
                return QString();
        }
    }
    return ascii;
}

bool isUsableLocalPart(QStringView local) {
    if (local.isEmpty())
        return false;
    for (const QChar c : local) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u == 0x7F)
            return false;
        if (u == '<' || u == '>' || u == '(' || u == ')' || u == '[' || u == ']' || u == '\\' ||
            u == ',' || u == ';' || u == ':' || u == '"' || u == '@')
            return false;
        // Beyond ASCII only printable characters: no controls, no spaces of
        // other kinds, no format characters, no unpaired surrogates.
        if (u >= 0x80 &&
            (c.isSpace() || c.category() == QChar::Other_Control ||
             c.category() == QChar::Other_Format || c.category() == QChar::Other_NotAssigned ||
             c.category() == QChar::Other_PrivateUse))
            return false;
    }
    if (!local.isValidUtf16())
        return false;
    return !local.startsWith(QLatin1Char('.')) && !local.endsWith(QLatin1Char('.')) &&
           !local.contains(QLatin1String(".."));
}

// The local part as written, "@" and the IDNA form of the domain; empty when
// the address is not usable.
QString envelopeOf(const QString& address) {
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || at == address.size() - 1 || !isUsableLocalPart(QStringView(address).left(at)))
        return QString();
    const QString domain = asciiDomain(QStringView(address).mid(at + 1));
    if (domain.isEmpty())
        return QString();
    const QString envelope = address.left(at + 1) + domain;
    return envelope.toUtf8().size() <= 254 ? envelope : QString();
}

Mailbox mailboxFromPart(const QString& part) {
    // A part with a line break or another control character is no mailbox
    // at all, wherever the character stands: kept whole, it is not usable.
    if (hasControlCharacter(part))
        return RecipientRule::mailbox(QString(), part);
    const QString trimmed = part.trimmed();
    const qsizetype open = trimmed.indexOf(QLatin1Char('<'));
    if (open >= 0 && trimmed.count(QLatin1Char('<')) == 1 && trimmed.count(QLatin1Char('>')) == 1 &&
        trimmed.endsWith(QLatin1Char('>')))
        return RecipientRule::mailbox(unquoteName(trimmed.left(open)),
                                      trimmed.mid(open + 1, trimmed.size() - open - 2).trimmed());
    return RecipientRule::mailbox(QString(), trimmed);
}

} // namespace

Mailbox RecipientRule::mailbox(const QString& name, const QString& address) {
    Mailbox mailbox;
    mailbox.m_name = name;
    mailbox.m_address = address;
    if (!hasControlCharacter(name))
        mailbox.m_envelope = envelopeOf(address);
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    for (const QChar c : QStringView(address).left(std::max<qsizetype>(at, 0)))
        mailbox.m_needsSmtpUtf8 = mailbox.m_needsSmtpUtf8 || c.unicode() >= 0x80;
    mailbox.m_needsSmtpUtf8 = mailbox.m_needsSmtpUtf8 && mailbox.isUsable();
    return mailbox;
}

bool RecipientRule::isUsableAddress(const QString& address) {
    return !envelopeOf(address).isEmpty();
}

MailboxList RecipientRule::read(const QString& line) {
    MailboxList result;
    QString part;
    bool inQuotes = false;
    bool inAngle = false;
    auto finishPart = [&] {
        if (!part.trimmed().isEmpty() || hasControlCharacter(part))
            result.append(mailboxFromPart(part));
        part.clear();
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (inQuotes && c == QLatin1Char('\\') && i + 1 < line.size()) {
            part += c;
            part += line[++i];
            continue;
        }
        if (c == QLatin1Char('"') && !inAngle)
            inQuotes = !inQuotes;
        else if (c == QLatin1Char('<') && !inQuotes)
            inAngle = true;
        else if (c == QLatin1Char('>') && !inQuotes)
            inAngle = false;
        else if ((c == QLatin1Char(';') || c == QLatin1Char(',')) && !inQuotes && !inAngle) {
            finishPart();
            continue;
        }
        part += c;
    }
    finishPart();
    return result;
}

std::optional<MailboxList> RecipientRule::usable(const QString& line) {
    MailboxList mailboxes = read(line);
    if (!allUsable(mailboxes))
        return std::nullopt;
    return mailboxes;
}
