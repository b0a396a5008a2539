#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Reads a separated text file row by row. Rows are cut as bytes: a row ends
// where the row separator completes, and at most 10,000 bytes (counting the
// attempt that meets the end of the file) are read for one row. A buffer sits
// below the byte reads; what the caller sees is the same as reading one byte
// at a time.
//
// The caller opens the file, calls ReadRecord, and after every call looks at
// Failed() (a read error of the file system), then atEnd() (the end-of-file
// flag), then at the row. Header rows are the caller's business.
class RecordReader {
public:
    static constexpr int kMaxAttempts = 10000;

    RecordReader() = default;
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Opens a regular file for reading; anything else (a folder, a FIFO, a
    // device, a missing or unreadable file) fails without blocking.
    bool open(const QString& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // The next row cut into byte cells, or null when 10,000 attempts did not
    // complete a row (or a read failed). An empty row gives no cells. Both
    // separators are expected non-empty. The cells view the reader's own
    // storage and stay valid until the next call or Close; nothing is
    // allocated per row, so whole-file readers can go fast.
    const std::vector<QByteArrayView>* readRecordViews(QByteArrayView columnSeparator,
                                                       QByteArrayView rowSeparator);
    // The same with cells of their own.
    std::optional<QList<QByteArray>> readRawRecord(QByteArrayView columnSeparator,
                                                   QByteArrayView rowSeparator);
    // The same with every cell decoded by decodeCell.
    std::optional<QStringList> ReadRecord(QByteArrayView columnSeparator,
                                          QByteArrayView rowSeparator);

    // True once a read attempt has found no byte left; stays true.
    bool atEnd() const { return m_atEnd; }
    // True once reading failed in the file system; the rows after it are void.
    bool failed() const { return m_failed; }
    // The bytes handed out in rows so far, and the file's size when opened.
    qint64 position() const { return m_consumed; }
    qint64 size() const { return m_size; }

    // Separators as the reader compares them: the expanded text as UTF-8.
    static QByteArray separatorBytes(const QString& expanded);
    // A cell's text: its bytes as UTF-8 when they are valid UTF-8, otherwise
    // as Windows-1252.
    static QString decodeCell(QByteArrayView bytes);

private:
    bool refill();

    int m_fd = -1;
    bool m_atEnd = false;
    bool m_failed = false;
    qint64 m_consumed = 0; // bytes handed out so far, from the start of the file
    qint64 m_size = 0;
    QByteArray m_buffer;   // bytes read ahead; [m_begin, m_end) not handed out yet
    qsizetype m_begin = 0;
    qsizetype m_end = 0;
    std::vector<char> m_row; // a row that did not fit in one fill of m_buffer
    std::vector<QByteArrayView> m_cells;
};
