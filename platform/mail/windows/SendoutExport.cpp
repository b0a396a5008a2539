#include "platform/mail/windows/SendoutExport.h"

#include <QLocale>
#include <QSaveFile>

namespace {

const QString kCsvSeparator = QStringLiteral(",");
const QString kLineEnd = QStringLiteral("\r\n");

QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvLine(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields)
        quoted << csvField(field);
    return quoted.join(kCsvSeparator) + kLineEnd;
}

} // namespace

namespace SendoutExport {

QString stateText(SendoutRowEntry::State state) {
    switch (state) {
    case SendoutRowEntry::State::SkippedAddress:
        return QStringLiteral("skipped: invalid address");
    case SendoutRowEntry::State::SkippedSend:
        return QStringLiteral("skipped: send failed");
    case SendoutRowEntry::State::SkippedAttachment:
        return QStringLiteral("skipped: attachment not readable");
    case SendoutRowEntry::State::Queued:
        return QStringLiteral("queued");
    case SendoutRowEntry::State::Sent:
        return QStringLiteral("sent");
    case SendoutRowEntry::State::Refused:
        return QStringLiteral("refused");
    case SendoutRowEntry::State::Waiting:
        return QStringLiteral("waiting for a retry");
    case SendoutRowEntry::State::Removed:
        return QStringLiteral("removed before sending");
    case SendoutRowEntry::State::Bounced:
        return QStringLiteral("bounced");
    case SendoutRowEntry::State::SkippedDoNotMail:
        return QStringLiteral("skipped: on the do-not-mail list");
    }
    return {};
}

QString detailText(const SendoutRowEntry& row) {
    if (row.note.isEmpty())
        return row.reply;
    if (row.reply.isEmpty())
        return row.note;
    return row.reply + QStringLiteral(" / ") + row.note;
}

QString endingText(SendoutEntry::Ending ending) {
    switch (ending) {
    case SendoutEntry::Ending::Running:
        return QStringLiteral("running");
    case SendoutEntry::Ending::Completed:
        return QStringLiteral("completed");
    case SendoutEntry::Ending::Stopped:
        return QStringLiteral("stopped");
    case SendoutEntry::Ending::Failed:
        return QStringLiteral("failed");
    case SendoutEntry::Ending::Interrupted:
        return QStringLiteral("interrupted");
    }
    return {};
}

QByteArray results(const SendoutEntry& sendout, const QList<SendoutRowEntry>& rows) {
    QString text =
        csvLine(sendout.columns + QStringList{QStringLiteral("status"), QStringLiteral("detail"),
                                              QStringLiteral("time")});
    for (const SendoutRowEntry& row : rows) {
        QStringList fields = row.cells.mid(0, sendout.columns.size());
        while (fields.size() < sendout.columns.size())
            fields << QString();
        fields << stateText(row.state) << detailText(row)
               << row.updated.toLocalTime().toString(Qt::ISODate);
        text += csvLine(fields);
    }
    return text.toUtf8();
}

std::optional<QByteArray> failedRows(const SendoutEntry& sendout,
                                     const QList<SendoutRowEntry>& rows, QString* error) {
    const QString columnSeparator = sendout.textFile && !sendout.columnSeparator.isEmpty()
                                        ? sendout.columnSeparator
                                        : QStringLiteral(";");
    const QString rowSeparator = sendout.textFile && !sendout.rowSeparator.isEmpty()
                                     ? sendout.rowSeparator
                                     : QStringLiteral("\r\n");
    QStringList lines;
    if (sendout.headerRow || !sendout.textFile)
        lines << sendout.columns.join(columnSeparator);
    for (const SendoutRowEntry& row : rows) {
        if (!row.isFailed())
            continue;
        for (const QString& cell : row.cells) {
            if (cell.contains(columnSeparator) || cell.contains(rowSeparator)) {
                if (error)
                    *error = QStringLiteral("Row %1 holds a separator in one of its values and "
                                            "cannot be written as a receiver source.")
                                 .arg(row.number);
                return std::nullopt;
            }
        }
        lines << row.cells.join(columnSeparator);
    }
    QString text;
    for (const QString& line : lines)
        text += line + rowSeparator;
    return text.toUtf8();
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("The file %1 could not be written: %2")
                         .arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace SendoutExport
