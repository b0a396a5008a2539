#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

// The rows of a sheet in order, as a format reader finds them: a row that
// holds no value is not kept until a row with a value follows it, so the
// empty rows between rows with values are rows, and those after the last
// row with a value are not. Cells after a row's last value are dropped.
class SheetRows {
public:
    static constexpr qint64 kMaxRows = 1048576;
    static constexpr qint64 kMaxColumns = 16384;
    // The most text one cell may hold, in bytes of UTF-8.
    static constexpr size_t kMaxCellBytes = 1024 * 1024;

    // The row at index (from 0), repeated that many times, with its cells by
    // column (from 0); cells is left empty. Throws WorkbookError (TooLarge)
    // when a row with a value lies beyond the sheet's limits.
    void add(qint64 index, std::vector<QString>& cells, qint64 repeat = 1);
    // The next row that is ready, or false when none is.
    bool take(QStringList& row);
    bool empty() const { return m_ready.empty(); }

    [[noreturn]] static void tooLarge();
    [[noreturn]] static void cellTooLarge();

private:
    struct Ready {
        qint64 emptyBefore = 0; // empty rows that come first
        QStringList cells;
        qint64 repeat = 1;
    };

    std::deque<Ready> m_ready;
    qint64 m_next = 0; // the index after the last row with a value
};
