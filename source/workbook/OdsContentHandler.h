#pragma once

#include "source/workbook/SheetRows.h"
#include "source/workbook/Workbook.h"
#include "source/workbook/XmlPartHandler.h"

#include <QSet>

#include <string>
#include <vector>

// Reads the content part of an .ods workbook: the tables (sheets) in order,
// hidden where their table style says display="false", and the rows of one
// of them. A row or cell may stand for several (number-rows-repeated,
// number-columns-repeated); a covered cell (under a merged range) is empty.
// A cell's value comes from its value type: the number, date, time or truth
// value it holds, or its text (paragraphs joined by line breaks). A number
// shown as a truth value (a cell style with a boolean data style, or the
// formula TRUE() or FALSE(), as spreadsheet programs keep them) is one.
class OdsContentHandler : public XmlPartHandler {
public:
    // Lists the tables only.
    OdsContentHandler() = default;
    // Reads the rows of the table of that name, or with no name of the first
    // visible table, into rows.
    OdsContentHandler(const QString& table, SheetRows* rows);

    const QList<SheetInfo>& tables() const { return m_tables; }
    // Whether the table to read was found.
    bool found() const { return m_reading || m_done; }

    void startElement(int ns, std::string_view name, Attributes attributes) override;
    void endElement(int ns, std::string_view name) override;
    void characters(std::string_view text) override;
    bool atRest() const override { return !m_inRow; }
    void rollBack() override;
    bool done() const override { return m_done; }

private:
    void startTable(Attributes attributes);
    void startRow(Attributes attributes);
    void startCell(Attributes attributes);
    void startInCell(int ns, std::string_view name, Attributes attributes);
    void endCell();
    void appendText(std::string_view text);
    QString cellText() const;

    // What the handler was made for.
    bool m_listOnly = true;
    QString m_wanted;
    SheetRows* m_rows = nullptr;

    QList<SheetInfo> m_tables;
    QSet<QString> m_hiddenStyles;
    QSet<QString> m_booleanDataStyles;
    QSet<QString> m_booleanCellStyles;
    QString m_style; // the table style being read
    int m_tableDepth = 0;
    bool m_reading = false;
    bool m_done = false;
    qint64 m_rowIndex = 0;

    // The row under way.
    bool m_inRow = false;
    qint64 m_rowRepeat = 1;
    qint64 m_column = 0;
    std::vector<QString> m_cells;

    // The cell under way.
    bool m_inCell = false;
    qint64 m_columnRepeat = 1;
    std::string m_type;
    std::string m_value;
    bool m_hasStringValue = false;
    std::string m_text;
    int m_paragraphs = 0;
    bool m_inParagraph = false;
    bool m_lastWasSpace = false;
    int m_skipDepth = 0; // inside an annotation or a drawing of the cell
};
