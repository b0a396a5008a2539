#pragma once

#include "source/RecordReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <vector>

// The record reader's rule written the plain way, one byte per attempt over
// an in-memory file, to hold the buffered reader against.
struct ReferenceRecordReader {
    QByteArray file;
    qsizetype position = 0;
    bool atEnd = false;

    // The next row's cells as views into the file, in cells (which is
    // cleared first); false for no row.
    bool readViews(QByteArrayView col, QByteArrayView row, std::vector<QByteArrayView>& cells) {
        const qsizetype rowStart = position;
        int left = RecordReader::kMaxAttempts;
        auto buffer = [&] { return QByteArrayView(file).sliced(rowStart, position - rowStart); };
        while (!buffer().endsWith(row) && !atEnd && left > 0) {
            if (position < file.size())
                ++position;
            else
                atEnd = true;
            --left;
        }
        cells.clear();
        if (left == 0)
            return false;
        QByteArrayView text = buffer();
        if (text.endsWith(row))
            text.chop(row.size());
        if (rowStart == 0 && text.startsWith("\xEF\xBB\xBF"))
            text = text.sliced(3);
        if (text.endsWith(col))
            text.chop(col.size());
        if (text.isEmpty())
            return true;
        qsizetype from = 0;
        for (qsizetype at; (at = text.indexOf(col, from)) >= 0; from = at + col.size())
            cells.push_back(text.sliced(from, at - from));
        cells.push_back(text.sliced(from));
        return true;
    }

    std::optional<QList<QByteArray>> read(QByteArrayView col, QByteArrayView row) {
        std::vector<QByteArrayView> views;
        if (!readViews(col, row, views))
            return std::nullopt;
        QList<QByteArray> cells;
        for (QByteArrayView view : views)
            cells.append(view.toByteArray());
        return cells;
    }
};
