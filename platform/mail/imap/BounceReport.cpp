#include "platform/mail/imap/BounceReport.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

struct Field {
    QByteArray name; // lower case
    QString value;   // unfolded, trimmed
};

// The fields of one header block (up to the first empty line); lines that
// are no field are passed over.
QList<Field> fieldsOf(const QByteArray& block) {
    QList<Field> fields;
    const QList<QByteArray> lines = block.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        if ((line[0] == ' ' || line[0] == '\t') && !fields.isEmpty()) {
            fields.last().value += QLatin1Char(' ') + QString::fromUtf8(line).trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        fields.append({line.left(colon).trimmed().toLower(),
                       QString::fromUtf8(line.mid(colon + 1)).trimmed()});
    }
    return fields;
}

QString fieldValue(const QList<Field>& fields, const char* name) {
    for (const Field& f : fields)
        if (f.name == name)
            return f.value;
    return {};
}

// The blocks of a delivery-status part: the per-message one, then one per recipient.
QList<QList<Field>> blocksOf(const QByteArray& status) {
    QByteArray text = status;
    text.replace("\r\n", "\n");
    QList<QList<Field>> blocks;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf("\n\n", start);
        if (end < 0)
            end = text.size();
        const QList<Field> fields = fieldsOf(text.mid(start, end - start));
        if (!fields.isEmpty())
            blocks.append(fields);
        start = end + 2;
        while (start < text.size() && text[start] == '\n')
            ++start;
    }
    return blocks;
}

// "rfc822; ann@example.org" -> "ann@example.org"
QString addressOf(const QString& typed) {
    const qsizetype semicolon = typed.indexOf(QLatin1Char(';'));
    QString address = (semicolon >= 0 ? typed.mid(semicolon + 1) : typed).trimmed();
    if (address.startsWith(QLatin1Char('<')) && address.endsWith(QLatin1Char('>')))
        address = address.mid(1, address.size() - 2);
    return address;
}

QString messageIdOf(const QByteArray& headers) {
    QString id = fieldValue(fieldsOf(headers), "message-id");
    const qsizetype open = id.indexOf(QLatin1Char('<'));
    const qsizetype close = id.indexOf(QLatin1Char('>'), open + 1);
    if (open >= 0 && close > open)
        id = id.mid(open + 1, close - open - 1);
    return id.trimmed();
}

QDateTime dateOf(const QList<Field>& header) {
    QString date = fieldValue(header, "date");
    // A comment such as "(UTC)" after the zone is no part of the date.
    date.remove(QRegularExpression(QStringLiteral("\\s*\\([^)]*\\)\\s*$")));
    return QDateTime::fromString(date, Qt::RFC2822Date).toUTC();
}

// The reason in one line, at most a few hundred characters.
QString tidy(QString text) {
    text = text.simplified();
    if (text.size() > 400)
        text = text.left(400) + QStringLiteral("...");
    return text;
}

} // namespace

BounceReport::Shape BounceReport::shapeOf(const QByteArray& header) {
    const QList<Field> fields = fieldsOf(header);
    const QString type = fieldValue(fields, "content-type").toLower();
    if (type.startsWith(QLatin1String("multipart/report")) &&
        type.contains(QRegularExpression(QStringLiteral("report-type\\s*=\\s*\"?delivery-status"))))
        return Shape::DeliveryStatus;
    const QString from = fieldValue(fields, "from").toLower();
    const bool daemon = from.contains(QLatin1String("mailer-daemon")) ||
                        from.contains(QLatin1String("postmaster")) ||
                        from.contains(QLatin1String("mail delivery"));
    const bool listsFailures = !fieldValue(fields, "x-failed-recipients").isEmpty();
    if (daemon && listsFailures && (type.isEmpty() || type.startsWith(QLatin1String("text/plain"))))
        return Shape::PlainText;
    return Shape::None;
}

std::optional<BounceReport> BounceReport::fromDeliveryStatus(const QByteArray& header,
                                                             const QByteArray& status,
                                                             const QByteArray& original) {
    BounceReport report;
    report.date = dateOf(fieldsOf(header));
    const QList<QList<Field>> blocks = blocksOf(status);
    // The first block is about the message, the others each about one recipient.
    for (qsizetype i = 1; i < blocks.size(); ++i) {
        const QList<Field>& block = blocks[i];
        const QString action = fieldValue(block, "action").toLower();
        const QString code = fieldValue(block, "status");
        // Failed for good: a delay (4.x.x) or a success is no bounce.
        if (action != QLatin1String("failed") && !code.startsWith(QLatin1Char('5')))
            continue;
        if (code.startsWith(QLatin1Char('4')) || code.startsWith(QLatin1Char('2')))
            continue;
        QString recipient = addressOf(fieldValue(block, "original-recipient"));
        if (recipient.isEmpty())
            recipient = addressOf(fieldValue(block, "final-recipient"));
        if (recipient.isEmpty() || !recipient.contains(QLatin1Char('@')))
            continue;
        QString reason = fieldValue(block, "diagnostic-code");
        if (const qsizetype semicolon = reason.indexOf(QLatin1Char(';')); semicolon >= 0)
            reason = reason.mid(semicolon + 1);
        reason = tidy(reason);
        if (reason.isEmpty())
            reason =
                code.isEmpty() ? QStringLiteral("failed") : QStringLiteral("status %1").arg(code);
        report.failures.append({recipient, reason});
    }
    if (report.failures.isEmpty())
        return std::nullopt;
    report.messageId = messageIdOf(original);
    return report;
}

std::optional<BounceReport> BounceReport::fromPlainText(const QByteArray& header,
                                                        const QByteArray& body) {
    const QList<Field> fields = fieldsOf(header);
    QString text = QString::fromUtf8(body);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Exim says a failure is for good; a delay report says "delayed" and is no bounce.
    if (!text.contains(QLatin1String("permanent error"), Qt::CaseInsensitive) &&
        !text.contains(QLatin1String("could not be delivered"), Qt::CaseInsensitive))
        return std::nullopt;
    if (fieldValue(fields, "subject").contains(QLatin1String("delayed"), Qt::CaseInsensitive))
        return std::nullopt;

    BounceReport report;
    report.date = dateOf(fields);
    // The failed addresses, each followed by indented lines giving the reason,
    // up to the copy of the mail.
    const qsizetype copyAt = text.indexOf(QLatin1String("------ This is a copy of the message"));
    const QString explanation = copyAt >= 0 ? text.left(copyAt) : text;
    QStringList failed;
    for (const QString& address : fieldValue(fields, "x-failed-recipients").split(QLatin1Char(',')))
        if (!address.trimmed().isEmpty())
            failed << address.trimmed();
    const QStringList lines = explanation.split(QLatin1Char('\n'));
    for (const QString& address : failed) {
        QString reason;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].trimmed().compare(address, Qt::CaseInsensitive) != 0 &&
                lines[i].trimmed().compare(QLatin1Char('<') + address + QLatin1Char('>'),
                                           Qt::CaseInsensitive) != 0)
                continue;
            const qsizetype indent = lines[i].size() - lines[i].trimmed().size();
            for (qsizetype k = i + 1; k < lines.size(); ++k) {
                const QString& next = lines[k];
                if (next.trimmed().isEmpty() || next.size() - next.trimmed().size() <= indent)
                    break;
                reason += QLatin1Char(' ') + next.trimmed();
            }
            break;
        }
        reason = tidy(reason);
        report.failures.append({address, reason.isEmpty() ? QStringLiteral("failed") : reason});
    }
    if (report.failures.isEmpty())
        return std::nullopt;
    if (copyAt >= 0) {
        const qsizetype headersAt = text.indexOf(QLatin1Char('\n'), copyAt);
        QString copy = headersAt >= 0 ? text.mid(headersAt + 1) : QString();
        while (copy.startsWith(QLatin1Char('\n')))
            copy.remove(0, 1);
        report.messageId = messageIdOf(copy.toUtf8());
    }
    return report;
}
