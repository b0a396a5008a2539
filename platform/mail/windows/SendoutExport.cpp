#include "platform/mail/windows/SendoutExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const QString kCsvSeparator = QStringLiteral(",");
const QString kFailedSheet = QStringLiteral("Failed rows");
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

bool failedRowsAsWorkbook(const SendoutEntry& sendout) {
    return sendout.textFile && !sendout.sheet.isEmpty();
}

bool writeFailedRowsWorkbook(const SendoutEntry& sendout, const QList<SendoutRowEntry>& rows,
                             const QString& path, QString* error) {
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("The file %1 could not be written: %2").arg(path, reason);
        return false;
    };
    // The workbook is written beside the file and takes its place only once
    // complete.
    QTemporaryFile temporary(QFileInfo(path).absolutePath() + QStringLiteral("/.failed-XXXXXX"));
    if (!temporary.open())
        return fail(temporary.errorString());
    temporary.close();
    const QByteArray name = QFile::encodeName(temporary.fileName());
    lxw_workbook_options options{};
    lxw_workbook* workbook = workbook_new_opt(name.constData(), &options);
    if (!workbook)
        return fail(QStringLiteral("the workbook cannot be made"));
    const QByteArray sheetName = sendout.sheet.toUtf8();
    const bool nameFits =
        workbook_validate_sheet_name(workbook, sheetName.constData()) == LXW_NO_ERROR;
    lxw_worksheet* sheet = workbook_add_worksheet(
        workbook, nameFits ? sheetName.constData() : kFailedSheet.toUtf8().constData());
    lxw_error written = sheet ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
    qint64 failedRow = 0;
    lxw_row_t at = 0;
    const auto writeRow = [&](const QStringList& cells) {
        for (qsizetype column = 0; column < cells.size() && written == LXW_NO_ERROR; ++column) {
            if (cells[column].isEmpty())
                continue;
            written = worksheet_write_string(sheet, at, lxw_col_t(column),
                                             cells[column].toUtf8().constData(), nullptr);
        }
        ++at;
    };
    if (sheet && sendout.headerRow)
        writeRow(sendout.columns);
    for (const SendoutRowEntry& row : rows) {
        if (written != LXW_NO_ERROR)
            break;
        if (!row.isFailed())
            continue;
        failedRow = row.number;
        writeRow(row.cells);
    }
    const lxw_error closed = workbook_close(workbook);
    if (written == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
        return fail(QStringLiteral("row %1 holds a value of more than 32,767 characters, more "
                                   "than a cell of an .xlsx workbook can hold")
                        .arg(failedRow));
    if (written != LXW_NO_ERROR || closed != LXW_NO_ERROR)
        return fail(QString::fromUtf8(lxw_strerror(written != LXW_NO_ERROR ? written : closed)));
    if (std::rename(name.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    temporary.setAutoRemove(false);
    return true;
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
