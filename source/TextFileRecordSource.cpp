#include "source/TextFileRecordSource.h"

TextFileRecordSource::TextFileRecordSource(ReceiverSourceSettings settings)
    : m_settings(std::move(settings)),
      m_rowSeparator(RecordReader::SeparatorBytes(m_settings.rowSeparator)),
      m_columnSeparator(RecordReader::SeparatorBytes(m_settings.columnSeparator)) {}

RecordSource::OpenResult
TextFileRecordSource::Open(const std::function<void(const QString&)>& caption) {
    caption(QStringLiteral("Opening file mail receiver source.."));
    if (!m_reader.Open(m_settings.fileName))
        return OpenResult::OpenFailed;
    if (m_settings.firstRowHoldsNames) {
        const auto* header = m_reader.ReadRecordViews(m_columnSeparator, m_rowSeparator);
        if (m_reader.Failed())
            return OpenResult::OpenFailed;
        if (m_reader.AtEnd() || !header)
            return OpenResult::Empty;
    }
    return OpenResult::Opened;
}

RecordSource::ReadResult TextFileRecordSource::ReadNext(QStringList& row, bool& exhausted) {
    const auto* cells = m_reader.ReadRecordViews(m_columnSeparator, m_rowSeparator);
    if (m_reader.Failed())
        return ReadResult::Failed;
    exhausted = m_reader.AtEnd() || !cells;
    // A row without cells met at the end is what a final row separator leaves.
    if (!cells || (m_reader.AtEnd() && cells->empty()))
        return ReadResult::NoRow;
    row.resize(qsizetype(cells->size()));
    for (size_t i = 0; i < cells->size(); ++i)
        row[qsizetype(i)] = RecordReader::DecodeCell((*cells)[i]);
    return ReadResult::Row;
}
