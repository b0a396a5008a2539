#include "source/workbook/OdsContentHandler.h"

#include "source/workbook/CellText.h"
#include "source/workbook/XmlNamespace.h"

#include <algorithm>
#include <charconv>

namespace {

QString text(std::string_view v) {
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

// A repeat count; 1 where it is missing or no number. Counts past the
// sheet's limits say no more than the limits do.
qint64 repeatOf(std::string_view v) {
    qint64 count = 1;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), count);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || count < 1)
        return 1;
    return std::min(count, SheetRows::kMaxRows + 1);
}

// A row or column index moved on by a repeat, held just past the limit.
qint64 advance(qint64 index, qint64 by, qint64 limit) {
    return std::min(index + by, limit + 1);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

OdsContentHandler::OdsContentHandler(const QString& table, SheetRows* rows)
    : m_listOnly(false), m_wanted(table), m_rows(rows) {}

void OdsContentHandler::rollBack() {
    m_inRow = m_inCell = m_inParagraph = false;
    m_skipDepth = 0;
    m_cells.clear();
    m_text.clear();
}

void OdsContentHandler::startElement(int ns, std::string_view name, Attributes attributes) {
    if (m_inCell) {
        startInCell(ns, name, attributes);
        return;
    }
    if (ns == XmlNamespace::Style && name == "style" && m_tableDepth == 0) {
        m_style = text(value(attributes, XmlNamespace::Style, "name"));
        if (m_booleanDataStyles.contains(
                text(value(attributes, XmlNamespace::Style, "data-style-name"))))
            m_booleanCellStyles.insert(m_style);
    } else if (ns == XmlNamespace::DataStyle && name == "boolean-style" && m_tableDepth == 0) {
        m_booleanDataStyles.insert(text(value(attributes, XmlNamespace::Style, "name")));
    } else if (ns == XmlNamespace::Style && name == "table-properties" && !m_style.isEmpty()) {
        if (value(attributes, XmlNamespace::Table, "display") == "false")
            m_hiddenStyles.insert(m_style);
    } else if (ns == XmlNamespace::Table && name == "table") {
        startTable(attributes);
    } else if (m_reading && m_tableDepth == 1 && ns == XmlNamespace::Table) {
        if (name == "table-row")
            startRow(attributes);
        else if (m_inRow && (name == "table-cell" || name == "covered-table-cell"))
            startCell(attributes);
    }
}

void OdsContentHandler::startTable(Attributes attributes) {
    if (++m_tableDepth != 1)
        return;
    SheetInfo info;
    info.name = text(value(attributes, XmlNamespace::Table, "name"));
    info.hidden =
        m_hiddenStyles.contains(text(value(attributes, XmlNamespace::Table, "style-name")));
    m_tables.append(info);
    if (m_listOnly)
        return;
    m_reading = m_wanted.isEmpty() ? !info.hidden : info.name == m_wanted;
    m_rowIndex = 0;
}

void OdsContentHandler::startRow(Attributes attributes) {
    m_inRow = true;
    m_rowRepeat = repeatOf(value(attributes, XmlNamespace::Table, "number-rows-repeated"));
    m_column = 0;
    m_cells.clear();
}

void OdsContentHandler::startCell(Attributes attributes) {
    m_inCell = true;
    m_columnRepeat = repeatOf(value(attributes, XmlNamespace::Table, "number-columns-repeated"));
    m_type = value(attributes, XmlNamespace::Office, "value-type");
    m_hasStringValue = false;
    m_value.clear();
    if (m_type == "float" || m_type == "percentage" || m_type == "currency") {
        m_value = value(attributes, XmlNamespace::Office, "value");
        const std::string_view formula = value(attributes, XmlNamespace::Table, "formula");
        if (m_type == "float" && (formula == "of:=TRUE()" || formula == "of:=FALSE()" ||
                                  m_booleanCellStyles.contains(text(
                                      value(attributes, XmlNamespace::Table, "style-name"))))) {
            m_type = "boolean";
            m_value = m_value == "0" || m_value.empty() ? "false" : "true";
        }
    } else if (m_type == "date") {
        m_value = value(attributes, XmlNamespace::Office, "date-value");
    } else if (m_type == "time") {
        m_value = value(attributes, XmlNamespace::Office, "time-value");
    } else if (m_type == "boolean") {
        m_value = value(attributes, XmlNamespace::Office, "boolean-value");
    } else if (has(attributes, XmlNamespace::Office, "string-value")) {
        m_value = value(attributes, XmlNamespace::Office, "string-value");
        m_hasStringValue = true;
    }
    if (m_value.size() > SheetRows::kMaxCellBytes)
        SheetRows::cellTooLarge();
    m_text.clear();
    m_paragraphs = 0;
    m_inParagraph = false;
    m_skipDepth = 0;
}

void OdsContentHandler::startInCell(int ns, std::string_view name, Attributes attributes) {
    if (m_skipDepth > 0 || (ns == XmlNamespace::Office && name == "annotation") ||
        ns == XmlNamespace::Other) {
        ++m_skipDepth;
        return;
    }
    if (ns != XmlNamespace::Text)
        return;
    if (name == "p" || name == "h") {
        if (m_paragraphs++ > 0)
            appendText("\n");
        m_inParagraph = true;
        m_lastWasSpace = true; // white space at a paragraph's start is dropped
    } else if (name == "s") {
        const qint64 count = repeatOf(value(attributes, XmlNamespace::Text, "c"));
        appendText(std::string(size_t(std::min<qint64>(count, SheetRows::kMaxCellBytes + 1)), ' '));
        m_lastWasSpace = false;
    } else if (name == "tab") {
        appendText("\t");
        m_lastWasSpace = false;
    } else if (name == "line-break") {
        appendText("\n");
        m_lastWasSpace = false;
    }
}

void OdsContentHandler::endElement(int ns, std::string_view name) {
    if (m_inCell) {
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return;
        }
        if (ns == XmlNamespace::Table && (name == "table-cell" || name == "covered-table-cell"))
            endCell();
        else if (ns == XmlNamespace::Text && (name == "p" || name == "h"))
            m_inParagraph = false;
        return;
    }
    if (ns == XmlNamespace::Style && name == "style" && m_tableDepth == 0) {
        m_style.clear();
    } else if (ns == XmlNamespace::Table && name == "table-row" && m_inRow) {
        m_rows->add(m_rowIndex, m_cells, m_rowRepeat);
        m_rowIndex = advance(m_rowIndex, m_rowRepeat, SheetRows::kMaxRows);
        m_inRow = false;
    } else if (ns == XmlNamespace::Table && name == "table" && --m_tableDepth == 0 && m_reading) {
        m_reading = false;
        m_done = true;
    }
}

void OdsContentHandler::characters(std::string_view data) {
    if (!m_inCell || !m_inParagraph || m_skipDepth > 0)
        return;
    // Runs of white space in a paragraph's text stand for one space.
    std::string collapsed;
    collapsed.reserve(data.size());
    for (const char c : data) {
        if (isSpace(c)) {
            if (!m_lastWasSpace)
                collapsed += ' ';
            m_lastWasSpace = true;
        } else {
            collapsed += c;
            m_lastWasSpace = false;
        }
    }
    appendText(collapsed);
}

void OdsContentHandler::appendText(std::string_view data) {
    if (m_text.size() + data.size() > SheetRows::kMaxCellBytes)
        SheetRows::cellTooLarge();
    m_text.append(data);
}

QString OdsContentHandler::cellText() const {
    if (m_type == "float" || m_type == "percentage" || m_type == "currency") {
        double number = 0;
        const auto [end, ec] =
            std::from_chars(m_value.data(), m_value.data() + m_value.size(), number);
        if (!m_value.empty() && ec == std::errc() && end == m_value.data() + m_value.size())
            return CellText::number(number);
    } else if (m_type == "date" && !m_value.empty()) {
        return CellText::isoDate(m_value);
    } else if (m_type == "time" && !m_value.empty()) {
        return CellText::duration(m_value);
    } else if (m_type == "boolean" && !m_value.empty()) {
        return CellText::boolean(m_value == "true" || m_value == "1");
    } else if (m_hasStringValue) {
        return text(m_value);
    }
    return text(m_text);
}

void OdsContentHandler::endCell() {
    m_inCell = false;
    const QString value = cellText();
    const qint64 first = m_column;
    m_column = advance(m_column, m_columnRepeat, SheetRows::kMaxColumns);
    if (value.isEmpty())
        return;
    if (m_column > SheetRows::kMaxColumns)
        SheetRows::tooLarge();
    if (m_cells.size() < size_t(m_column))
        m_cells.resize(size_t(m_column));
    for (qint64 column = first; column < m_column; ++column)
        m_cells[size_t(column)] = value;
}
