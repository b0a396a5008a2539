#pragma once

#include "source/ReceiverSourceSettings.h"
#include "source/RecordReader.h"
#include "source/RecordSource.h"

#include <QByteArray>

// A separated text file read from its start. A header row is read and
// dropped; the row without cells that the end of a file gives after a last
// row separator is dropped too.
class TextFileRecordSource : public RecordSource {
public:
    explicit TextFileRecordSource(ReceiverSourceSettings settings);

    OpenResult open(const std::function<void(const QString&)>& caption) override;
    ReadResult readNext(QStringList& row, bool& exhausted) override;
    std::optional<double> progress() const override;

private:
    ReceiverSourceSettings m_settings;
    QByteArray m_rowSeparator;
    QByteArray m_columnSeparator;
    RecordReader m_reader;
};
