#include "address/Mailbox.h"

namespace {

bool beyondAscii(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return true;
    return false;
}

// A name a line reader would cut at a separator, take for an address or
// lose spaces of: it goes in quotes.
bool needsQuotes(const QString& name) {
    if (name != name.trimmed())
        return true;
    for (const QChar c : name) {
        switch (c.unicode()) {
        case ',':
        case ';':
        case '"':
        case '<':
        case '>':
        case '\\':
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

Mailbox Mailbox::restore(QString name, QString address, QString envelope) {
    Mailbox mailbox;
    mailbox.m_name = std::move(name);
    mailbox.m_address = std::move(address);
    mailbox.m_envelope = std::move(envelope);
    const qsizetype at = mailbox.m_address.lastIndexOf(QLatin1Char('@'));
    mailbox.m_needsSmtpUtf8 =
        mailbox.isUsable() && beyondAscii(QStringView(mailbox.m_address).left(at));
    return mailbox;
}

QStringView Mailbox::localPart() const {
    return QStringView(m_envelope)
        .left(std::max<qsizetype>(m_envelope.lastIndexOf(QLatin1Char('@')), 0));
}

QStringView Mailbox::asciiDomain() const {
    const qsizetype at = m_envelope.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? QStringView() : QStringView(m_envelope).mid(at + 1);
}

QString Mailbox::comparableAddress() const {
    if (!isUsable())
        return QString();
    return localPart().toString() + QLatin1Char('@') + asciiDomain().toString().toLower();
}

const QString& Mailbox::headerAddress() const {
    return isUsable() && !m_needsSmtpUtf8 ? m_envelope : m_address;
}

QString Mailbox::toLine() const {
    if (m_name.isEmpty())
        return m_address;
    QString name = m_name;
    if (needsQuotes(name)) {
        name.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        name.replace(QLatin1String("\""), QLatin1String("\\\""));
        name = QLatin1Char('"') + name + QLatin1Char('"');
    }
    return name + QLatin1String(" <") + m_address + QLatin1Char('>');
}

QString toLine(const MailboxList& mailboxes) {
    QStringList parts;
    parts.reserve(mailboxes.size());
    for (const Mailbox& mailbox : mailboxes)
        parts << mailbox.toLine();
    return parts.join(QLatin1String("; "));
}

bool allUsable(const MailboxList& mailboxes) {
    if (mailboxes.isEmpty())
        return false;
    for (const Mailbox& mailbox : mailboxes)
        if (!mailbox.isUsable())
            return false;
    return true;
}
