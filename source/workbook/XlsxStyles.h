#pragma once

#include "source/workbook/CellText.h"

#include <atomic>
#include <string_view>
#include <vector>

class ZipArchive;

// The cell formats of an .xlsx workbook, for the one thing the reader needs
// of them: whether a number is shown as a date, a time or a number.
class XlsxStyles {
public:
    // Reads the styles part of that name; none when the name is empty or the
    // part missing. Throws WorkbookError.
    static XlsxStyles read(const ZipArchive& archive, std::string_view part,
                           const std::atomic<bool>* stop);

    // The shape of a number in a cell of the given format (its "s").
    CellText::Shape shapeOf(size_t format) const {
        return format < m_shapes.size() ? m_shapes[format] : CellText::Shape::Number;
    }

private:
    std::vector<CellText::Shape> m_shapes;
};
