#include "platform/mail/windows/DoNotMailCsv.h"

#include "address/RecipientRule.h"

#include <QLocale>

#include <algorithm>

namespace {

bool startsLikeFormula(const QString& value) {
    if (value.isEmpty())
        return false;
    const QChar first = value.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' ||
           first == u'\r';
}

// The records of the text, each a list of fields, as RFC 4180 reads them:
// quoted fields may hold separators, quotes (doubled) and line breaks.
QList<QStringList> records(const QString& text, QChar separator) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    const auto endField = [&] {
        row << (wasQuoted ? field : field.trimmed());
        field.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.trimmed().isEmpty()) {
            quoted = true;
            wasQuoted = true;
            field.clear();
        } else if (c == separator) {
            endField();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            endField();
            if (!(row.size() == 1 && row.first().isEmpty()))
                rows << row;
            row.clear();
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty()) {
        endField();
        if (!(row.size() == 1 && row.first().isEmpty()))
            rows << row;
    }
    return rows;
}

QChar separatorOf(const QString& text) {
    const QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
    QChar best = u',';
    qsizetype most = 0;
    for (const QChar candidate : {QChar(u','), QChar(u';'), QChar(u'\t')}) {
        const qsizetype count = firstLine.count(candidate);
        if (count > most) {
            most = count;
            best = candidate;
        }
    }
    return best;
}

// A header that names the e-mail column: "E-Mail Address", "email", "Mail"...
bool namesEmail(const QString& header) {
    QString letters;
    for (const QChar c : header.toLower())
        if (c.isLetter())
            letters += c;
    return letters.contains(QLatin1String("email")) || letters == QLatin1String("mail") ||
           letters == QLatin1String("address") || letters == QLatin1String("emailaddress");
}

// The value as written, without the guard a safe export put before it.
QString unguarded(const QString& value) {
    if (value.size() > 1 && value.front() == u'\'' && startsLikeFormula(value.mid(1)))
        return value.mid(1);
    return value;
}

bool holdsAddress(const QString& value) {
    if (value.size() > 1000)
        return false;
    const MailboxList mailboxes = RecipientRule::read(unguarded(value));
    return mailboxes.size() == 1 && mailboxes.first().isUsable();
}

} // namespace

namespace DoNotMailCsv {

QString field(const QString& value) {
    QString text = startsLikeFormula(value) ? QLatin1Char('\'') + value : value;
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QByteArray write(const QList<DoNotMailEntry>& entries) {
    QString text = QStringLiteral("address,reason,added\r\n");
    for (const DoNotMailEntry& entry : entries)
        text += field(entry.address) + QLatin1Char(',') +
                field(DoNotMailEntry::reasonText(entry.reason)) + QLatin1Char(',') +
                field(entry.added.toLocalTime().toString(Qt::ISODate)) + QLatin1String("\r\n");
    return text.toUtf8();
}

Read read(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QList<QStringList> rows = records(text, separatorOf(text));
    Read result;
    if (rows.isEmpty())
        return result;
    qsizetype column = -1;
    qsizetype first = 0;
    const QStringList& head = rows.first();
    for (qsizetype j = 0; j < head.size() && column < 0; ++j)
        if (namesEmail(head[j]) && !holdsAddress(head[j]))
            column = j;
    if (column >= 0) {
        first = 1;
    } else {
        // No header names it: the first column that holds an address in the
        // first rows; a first line without one is a header.
        const qsizetype sample = std::min<qsizetype>(rows.size(), 20);
        for (qsizetype i = 0; i < sample && column < 0; ++i)
            for (qsizetype j = 0; j < rows[i].size() && column < 0; ++j)
                if (holdsAddress(rows[i][j]))
                    column = j;
        if (column < 0) {
            result.skipped = rows.size();
            return result;
        }
        first = holdsAddress(head.value(column)) ? 0 : 1;
    }
    result.addresses.reserve(rows.size() - first);
    for (qsizetype i = first; i < rows.size(); ++i) {
        const QString value = unguarded(rows[i].value(column));
        if (value.isEmpty())
            ++result.skipped;
        else
            result.addresses << value;
    }
    return result;
}

} // namespace DoNotMailCsv
