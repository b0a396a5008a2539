#include "source/TextPreview.h"

#include "source/OrdinaryFileExists.h"
#include "source/RecordReader.h"

TextPreview::Result TextPreview::load(const ReceiverSourceSettings& source,
                                      const std::function<void()>& onOpened) {
    Result result;
    if (!OrdinaryFileExists(source.fileName))
        return result;
    RecordReader reader;
    if (!reader.open(source.fileName))
        return result;
    if (onOpened)
        onOpened();
    result.listCleared = true;

    const QByteArray rowSeparator = RecordReader::separatorBytes(source.rowSeparator);
    const QByteArray columnSeparator = RecordReader::separatorBytes(source.columnSeparator);

    if (source.firstRowHoldsNames) {
        const std::optional<QStringList> names = reader.ReadRecord(columnSeparator, rowSeparator);
        if (reader.failed()) {
            result.outcome = Outcome::ReadFailed;
            return result;
        }
        if (reader.atEnd() || !names) {
            result.outcome = Outcome::InvalidRowSeparator;
            return result;
        }
        result.columns = *names;
    }

    while (!reader.atEnd() && result.rows.size() < kMaxRows) {
        const std::optional<QStringList> row = reader.ReadRecord(columnSeparator, rowSeparator);
        if (reader.failed()) {
            result.outcome = Outcome::ReadFailed;
            return result;
        }
        // A row read together with the end of the file is never shown.
        if (reader.atEnd())
            break;
        if (!row) {
            result.outcome = Outcome::InvalidRowSeparator;
            return result;
        }
        while (result.columns.size() < row->size())
            result.columns.append(numberedColumnName(int(result.columns.size()) + 1));
        if (row->isEmpty()) {
            result.outcome = Outcome::ReadFailed;
            return result;
        }
        result.rows.append(*row);
    }
    result.outcome = Outcome::Loaded;
    return result;
}

QString TextPreview::numberedColumnName(int number) {
    return QStringLiteral("Column %1").arg(number);
}

QString TextPreview::message(Outcome outcome) {
    switch (outcome) {
    case Outcome::OpenFailed:
        return QStringLiteral("There was an error opening the file!");
    case Outcome::InvalidRowSeparator:
        return QStringLiteral("There was an error reading from the file! The most probable "
                              "reason is that you've specified an invalid row separator!");
    case Outcome::ReadFailed:
        return QStringLiteral("There was an error reading the file!");
    case Outcome::Loaded:
        break;
    }
    return QString();
}
