#include "platform/mail/imap/UnsubscribeReply.h"

#include "address/RecipientRule.h"
#include "letter/UnsubscribeToken.h"

#include <QList>
#include <QRegularExpression>

namespace {

// The unfolded value of each wanted field of the header block; a field given
// twice reads as given once with both values, so that it cannot pass.
struct Fields {
    QString subject;
    QString from;
    QString to;
    int subjects = 0;
    int froms = 0;
};

Fields fieldsOf(const QByteArray& header) {
    Fields fields;
    QString* current = nullptr;
    for (QByteArray line : header.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        if (line[0] == ' ' || line[0] == '\t') {
            if (current)
                *current += QLatin1Char(' ') + QString::fromUtf8(line).trimmed();
            continue;
        }
        current = nullptr;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QString value = QString::fromUtf8(line.mid(colon + 1)).trimmed();
        if (name == "subject") {
            ++fields.subjects;
            current = &fields.subject;
        } else if (name == "from") {
            ++fields.froms;
            current = &fields.from;
        } else if (name == "to" || name == "cc") {
            if (!fields.to.isEmpty())
                fields.to += QLatin1Char(',');
            current = &fields.to;
        }
        if (current)
            *current += value;
    }
    return fields;
}

} // namespace

std::optional<UnsubscribeReply> UnsubscribeReply::fromHeader(const QByteArray& header,
                                                             bool acceptPlain) {
    const Fields fields = fieldsOf(header);
    if (fields.subjects != 1 || fields.froms != 1)
        return std::nullopt;
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(?:re\\s*:\\s*)*unsubscribe(?:\\s+([A-Za-z0-9_-]+))?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(fields.subject);
    if (!match.hasMatch())
        return std::nullopt;
    UnsubscribeReply reply;
    reply.token = match.captured(1);
    if (reply.token.isEmpty() ? !acceptPlain : !UnsubscribeToken::hasShape(reply.token))
        return std::nullopt;
    if (fields.from.size() > 1000)
        return std::nullopt;
    const MailboxList from = RecipientRule::read(fields.from);
    if (from.size() != 1 || !from.first().isUsable())
        return std::nullopt;
    reply.address = from.first().comparableAddress();
    if (fields.to.size() <= 10000)
        for (const Mailbox& mailbox : RecipientRule::read(fields.to))
            if (mailbox.isUsable())
                reply.to << mailbox.comparableAddress();
    return reply;
}

bool UnsubscribeReply::isGenuine(const QByteArray& key, const QString& sender) const {
    if (!token.isEmpty())
        return UnsubscribeToken::verify(key, token, address);
    return !sender.isEmpty() && to.contains(sender);
}
