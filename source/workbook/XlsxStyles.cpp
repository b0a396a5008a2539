#include "source/workbook/XlsxStyles.h"

#include "source/workbook/PackagePart.h"
#include "source/workbook/XmlNamespace.h"
#include "source/workbook/XmlPartHandler.h"

#include <charconv>
#include <map>

namespace {

// A cell format refers to a number format by id; custom ids are defined in
// numFmts, which comes first, and every other id is built in.
class StylesHandler : public XmlPartHandler {
public:
    explicit StylesHandler(std::vector<CellText::Shape>& shapes) : m_shapes(shapes) {}

    void startElement(int ns, std::string_view name, Attributes attributes) override {
        if (ns != XmlNamespace::Spreadsheet && ns != XmlNamespace::Other)
            return;
        if (name == "cellXfs") {
            m_inCellFormats = true;
        } else if (name == "numFmt") {
            const int id = number(value(attributes, XmlNamespace::Other, "numFmtId"));
            m_custom[id] =
                CellText::shapeOfFormat(value(attributes, XmlNamespace::Other, "formatCode"));
        } else if (name == "xf" && m_inCellFormats) {
            const int id = number(value(attributes, XmlNamespace::Other, "numFmtId"));
            const auto custom = m_custom.find(id);
            m_shapes.push_back(custom != m_custom.end() ? custom->second
                                                        : CellText::shapeOfBuiltInFormat(id));
        }
    }
    void endElement(int, std::string_view name) override {
        if (name == "cellXfs")
            m_inCellFormats = false;
    }
    void characters(std::string_view) override {}

private:
    static int number(std::string_view text) {
        int value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }

    std::vector<CellText::Shape>& m_shapes;
    std::map<int, CellText::Shape> m_custom;
    bool m_inCellFormats = false;
};

} // namespace

XlsxStyles XlsxStyles::read(const ZipArchive& archive, std::string_view part,
                            const std::atomic<bool>* stop) {
    XlsxStyles styles;
    if (part.empty())
        return styles;
    StylesHandler handler(styles.m_shapes);
    PackagePart::read(archive, part, handler, stop);
    return styles;
}
