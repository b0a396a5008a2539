#pragma once

#include <QString>
#include <QStringList>

// The rows of one sheet, from its first row to its last row with a value.
// The first call reads ahead a few rows, so that every row has at least as
// many cells as the widest of the header and the first data rows (what the
// preview shows), and as every row before it: a sheet leaves the cells after
// a row's last value out, the receiver source does not.
class SheetReader {
public:
    // The rows read ahead: a header and the preview's ten data rows.
    static constexpr int kLookAhead = 11;

    virtual ~SheetReader() = default;

    // The next row, or false after the last. Throws WorkbookError.
    bool next(QStringList& row);
    // How much of the sheet has been read, from 0 to 1.
    virtual double progress() const = 0;

protected:
    // The next row as the sheet holds it, cells after its last value left out.
    virtual bool nextRaw(QStringList& row) = 0;

private:
    QList<QStringList> m_ahead;
    bool m_started = false;
    qsizetype m_width = 0;
};
