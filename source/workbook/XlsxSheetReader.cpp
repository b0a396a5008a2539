#include "source/workbook/XlsxSheetReader.h"

#include "source/workbook/CellText.h"
#include "source/workbook/WorkbookError.h"
#include "source/workbook/XlsxSharedStrings.h"
#include "source/workbook/XmlNamespace.h"
#include "source/workbook/XmlPartHandler.h"
#include "source/workbook/XmlPartReader.h"
#include "source/workbook/ZipArchive.h"
#include "source/workbook/ZipEntryStream.h"

#include <charconv>
#include <vector>

namespace {

bool parseNumber(std::string_view text, qint64& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The column of a cell reference ("B12" is 1), or -1.
qint64 columnOf(std::string_view reference) {
    qint64 column = 0;
    size_t i = 0;
    for (; i < reference.size(); ++i) {
        const char c = reference[i];
        const char upper = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        if (upper < 'A' || upper > 'Z')
            break;
        column = column * 26 + (upper - 'A' + 1);
        if (column > SheetRows::kMaxColumns)
            SheetRows::tooLarge();
    }
    return i == 0 ? -1 : column - 1;
}

} // namespace

// Builds each row from its cells (<c>): the value (<v>), or the text of an
// inline string (<is>), read by the cell's type (t) and, for a number, by
// the shape its format (s) gives. A formula's cached result is its value.
class XlsxSheetReader::Handler : public XmlPartHandler {
public:
    Handler(const Setup& setup, SheetRows& rows) : m_setup(setup), m_rows(rows) {}

    void startElement(int ns, std::string_view name, Attributes attributes) override {
        if (ns != XmlNamespace::Spreadsheet && ns != XmlNamespace::Other)
            return;
        if (name == "sheetData") {
            m_inSheetData = true;
        } else if (name == "row" && m_inSheetData) {
            startRow(value(attributes, XmlNamespace::Other, "r"));
        } else if (name == "c" && m_inRow) {
            startCell(attributes);
        } else if (m_inCell) {
            if (name == "v")
                m_collecting = true;
            else if (name == "is")
                m_inInline = true;
            else if (name == "rPh")
                m_inPhonetic = true;
            else if (name == "t" && m_inInline && !m_inPhonetic)
                m_collecting = true;
        }
    }

    void endElement(int ns, std::string_view name) override {
        if (ns != XmlNamespace::Spreadsheet && ns != XmlNamespace::Other)
            return;
        if (name == "v" || name == "t") {
            m_collecting = false;
        } else if (name == "rPh") {
            m_inPhonetic = false;
        } else if (name == "is") {
            m_inInline = false;
        } else if (name == "c" && m_inCell) {
            endCell();
        } else if (name == "row" && m_inRow) {
            m_rows.add(m_rowIndex, m_cells);
            m_lastRow = m_rowIndex;
            m_inRow = false;
        } else if (name == "sheetData") {
            m_done = true;
        }
    }

    void characters(std::string_view text) override {
        if (!m_collecting)
            return;
        if (m_value.size() + text.size() > SheetRows::kMaxCellBytes)
            SheetRows::cellTooLarge();
        m_value.append(text);
    }

    bool atRest() const override { return !m_inRow; }
    void rollBack() override {
        m_inRow = m_inCell = m_inInline = m_inPhonetic = m_collecting = false;
        m_cells.clear();
        m_value.clear();
    }
    bool done() const override { return m_done; }

private:
    void startRow(std::string_view reference) {
        qint64 number = m_lastRow + 2;
        if (!reference.empty() && !parseNumber(reference, number))
            throw WorkbookError::damaged(
                QStringLiteral("a row numbered \"%1\"")
                    .arg(QString::fromUtf8(reference.data(), qsizetype(reference.size()))));
        if (number > SheetRows::kMaxRows)
            SheetRows::tooLarge();
        if (number - 1 <= m_lastRow)
            throw WorkbookError::damaged(QStringLiteral("rows out of order"));
        m_rowIndex = number - 1;
        m_inRow = true;
        m_nextColumn = 0;
        m_cells.clear();
    }

    void startCell(Attributes attributes) {
        const std::string_view reference = value(attributes, XmlNamespace::Other, "r");
        m_column = reference.empty() ? m_nextColumn : columnOf(reference);
        if (m_column < 0)
            throw WorkbookError::damaged(QStringLiteral("a cell without a column"));
        if (m_column >= SheetRows::kMaxColumns)
            SheetRows::tooLarge();
        m_type = typeOf(value(attributes, XmlNamespace::Other, "t"));
        m_format = 0;
        const std::string_view format = value(attributes, XmlNamespace::Other, "s");
        parseNumber(format, m_format);
        m_value.clear();
        m_inCell = true;
    }

    void endCell() {
        m_inCell = m_inInline = m_inPhonetic = m_collecting = false;
        m_nextColumn = m_column + 1;
        const QString text = cellText();
        if (text.isEmpty())
            return;
        if (m_cells.size() <= size_t(m_column))
            m_cells.resize(size_t(m_column) + 1);
        m_cells[size_t(m_column)] = text;
    }

    enum class Type { Number, Shared, Boolean, Date, Text, Error };

    static Type typeOf(std::string_view t) {
        if (t == "s")
            return Type::Shared;
        if (t == "b")
            return Type::Boolean;
        if (t == "d")
            return Type::Date;
        if (t == "str" || t == "inlineStr")
            return Type::Text;
        if (t == "e")
            return Type::Error;
        return Type::Number;
    }

    QString cellText() const {
        const std::string_view v = m_value;
        if (v.empty())
            return QString();
        switch (m_type) {
        case Type::Shared:
            return sharedText(v);
        case Type::Boolean:
            return v == "1" || v == "true"    ? CellText::boolean(true)
                   : v == "0" || v == "false" ? CellText::boolean(false)
                                              : QString::fromUtf8(v.data(), qsizetype(v.size()));
        case Type::Date:
            return CellText::isoDate(v);
        case Type::Text:
            return CellText::xlsxText(v);
        case Type::Error:
            return QString::fromUtf8(v.data(), qsizetype(v.size()));
        case Type::Number:
            break;
        }
        double number = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), number);
        if (ec != std::errc() || end != v.data() + v.size())
            return QString::fromUtf8(v.data(), qsizetype(v.size()));
        return CellText::serial(number, m_setup.styles.shapeOf(size_t(m_format)), m_setup.from1904);
    }

    QString sharedText(std::string_view v) const {
        qint64 index = 0;
        if (!parseNumber(v, index) || index < 0)
            throw WorkbookError::damaged(QStringLiteral("a shared string index that is no number"));
        if (!m_setup.strings)
            throw WorkbookError::damaged(
                QStringLiteral("a cell refers to shared string %1, but the workbook holds none")
                    .arg(index));
        return m_setup.strings->text(quint64(index));
    }

    const Setup& m_setup;
    SheetRows& m_rows;
    bool m_inSheetData = false;
    bool m_done = false;
    // The row under way.
    bool m_inRow = false;
    qint64 m_rowIndex = 0;
    qint64 m_lastRow = -1; // the last row read whole
    qint64 m_nextColumn = 0;
    std::vector<QString> m_cells;
    // The cell under way.
    bool m_inCell = false;
    bool m_inInline = false;
    bool m_inPhonetic = false;
    bool m_collecting = false;
    qint64 m_column = 0;
    qint64 m_format = 0;
    Type m_type = Type::Number;
    std::string m_value;
};

XlsxSheetReader::XlsxSheetReader(Setup setup) : m_setup(std::move(setup)) {
    const ZipArchive::Entry* entry = m_setup.archive->find(m_setup.part);
    if (!entry)
        throw WorkbookError::damaged(QStringLiteral("the sheet's part %1 is missing")
                                         .arg(QString::fromStdString(m_setup.part)));
    m_stream = std::make_unique<ZipEntryStream>(*m_setup.archive, *entry);
    m_handler = std::make_unique<Handler>(m_setup, m_rows);
    m_reader = std::make_unique<XmlPartReader>(*m_stream, *m_handler,
                                               QString::fromUtf8(entry->name), m_setup.stop);
}

XlsxSheetReader::~XlsxSheetReader() = default;

bool XlsxSheetReader::nextRaw(QStringList& row) {
    while (!m_rows.take(row)) {
        if (!m_reader->step() && m_rows.empty())
            return false;
    }
    return true;
}

double XlsxSheetReader::progress() const {
    return m_reader->progress();
}
