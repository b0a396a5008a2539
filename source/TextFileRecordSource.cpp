#include "source/TextFileRecordSource.h"

TextFileRecordSource::TextFileRecordSource(ReceiverSourceSettings settings)
    : m_settings(std::move(settings)),
      m_rowSeparator(RecordReader::separatorBytes(m_settings.rowSeparator)),
      m_columnSeparator(RecordReader::separatorBytes(m_settings.columnSeparator)) {}

RecordSource::OpenResult
TextFileRecordSource::open(const std::function<void(const QString&)>& caption) {
    caption(QStringLiteral("Opening file mail receiver source.."));
    if (!m_reader.open(m_settings.fileName))
        return OpenResult::OpenFailed;
    if (m_settings.firstRowHoldsNames) {
        const auto* header = m_reader.readRecordViews(m_columnSeparator, m_rowSeparator);
        if (m_reader.failed())
            return OpenResult::OpenFailed;
        if (m_reader.atEnd() || !header)
            return OpenResult::Empty;
    }
    return OpenResult::Opened;
}

RecordSource::ReadResult TextFileRecordSource::readNext(QStringList& row, bool& exhausted) {
    const auto* cells = m_reader.readRecordViews(m_columnSeparator, m_rowSeparator);
    if (m_reader.failed())
        return ReadResult::Failed;
    exhausted = m_reader.atEnd() || !cells;
    // A row without cells met at the end is what a final row separator leaves.
    if (!cells || (m_reader.atEnd() && cells->empty()))
        return ReadResult::NoRow;
    row.resize(qsizetype(cells->size()));
    for (size_t i = 0; i < cells->size(); ++i)
        row[qsizetype(i)] = RecordReader::decodeCell((*cells)[i]);
    return ReadResult::Row;
}

std::optional<double> TextFileRecordSource::progress() const {
    if (m_reader.size() <= 0)
        return std::nullopt;
    return qMin(1.0, double(m_reader.position()) / double(m_reader.size()));
}
