#include "source/workbook/XlsxSharedStrings.h"

#include "source/workbook/CellText.h"
#include "source/workbook/SheetRows.h"
#include "source/workbook/WorkbookError.h"
#include "source/workbook/XmlNamespace.h"
#include "source/workbook/XmlPartHandler.h"
#include "source/workbook/XmlPartReader.h"
#include "source/workbook/ZipArchive.h"
#include "source/workbook/ZipEntryStream.h"

// Appends each string item (<si>) to the block: its text runs, without the
// phonetic guide (<rPh>) that some East Asian workbooks add.
class XlsxSharedStrings::Handler : public XmlPartHandler {
public:
    Handler(std::string& text, std::vector<size_t>& ends) : m_text(text), m_ends(ends) {}

    void startElement(int ns, std::string_view name, Attributes) override {
        if (ns != XmlNamespace::Spreadsheet && ns != XmlNamespace::Other)
            return;
        if (name == "si") {
            m_inItem = true;
            m_itemStart = m_text.size();
        } else if (name == "rPh") {
            m_inPhonetic = true;
        } else if (name == "t" && m_inItem && !m_inPhonetic) {
            m_inText = true;
        }
    }
    void endElement(int ns, std::string_view name) override {
        if (ns != XmlNamespace::Spreadsheet && ns != XmlNamespace::Other)
            return;
        if (name == "t") {
            m_inText = false;
        } else if (name == "rPh") {
            m_inPhonetic = false;
        } else if (name == "si" && m_inItem) {
            m_ends.push_back(m_text.size());
            m_inItem = false;
        }
    }
    void characters(std::string_view text) override {
        if (!m_inText)
            return;
        if (m_text.size() - m_itemStart + text.size() > SheetRows::kMaxCellBytes)
            SheetRows::cellTooLarge();
        m_text.append(text);
    }
    bool atRest() const override { return !m_inItem; }
    void rollBack() override {
        if (m_inItem)
            m_text.resize(m_itemStart);
        m_inItem = m_inText = m_inPhonetic = false;
    }

private:
    std::string& m_text;
    std::vector<size_t>& m_ends;
    size_t m_itemStart = 0;
    bool m_inItem = false;
    bool m_inText = false;
    bool m_inPhonetic = false;
};

XlsxSharedStrings::XlsxSharedStrings(std::shared_ptr<const ZipArchive> archive,
                                     const std::string& part, const std::atomic<bool>* stop)
    : m_archive(std::move(archive)) {
    const ZipArchive::Entry* entry = part.empty() ? nullptr : m_archive->find(part);
    if (!entry)
        return;
    m_stream = std::make_unique<ZipEntryStream>(*m_archive, *entry);
    m_handler = std::make_unique<Handler>(m_text, m_ends);
    m_reader = std::make_unique<XmlPartReader>(*m_stream, *m_handler,
                                               QString::fromUtf8(entry->name), stop);
}

XlsxSharedStrings::~XlsxSharedStrings() = default;

QString XlsxSharedStrings::text(quint64 index) {
    while (index >= m_ends.size() && m_reader && m_reader->step()) {
    }
    if (index >= m_ends.size())
        throw WorkbookError::damaged(
            QStringLiteral("a cell refers to shared string %1, but the workbook holds %2")
                .arg(index)
                .arg(m_ends.size()));
    const size_t start = index == 0 ? 0 : m_ends[size_t(index) - 1];
    const size_t end = m_ends[size_t(index)];
    return CellText::xlsxText(std::string_view(m_text).substr(start, end - start));
}
