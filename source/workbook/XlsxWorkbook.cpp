#include "source/workbook/XlsxWorkbook.h"

#include "source/workbook/PackagePart.h"
#include "source/workbook/WorkbookError.h"
#include "source/workbook/XlsxRelationships.h"
#include "source/workbook/XlsxSharedStrings.h"
#include "source/workbook/XlsxSheetReader.h"
#include "source/workbook/XlsxStyles.h"
#include "source/workbook/XmlNamespace.h"
#include "source/workbook/XmlPartHandler.h"
#include "source/workbook/ZipArchive.h"

namespace {

struct ListedSheet {
    QString name;
    QString relationship;
    bool hidden = false;
};

// The sheets (<sheet name state r:id>) and the date system (<workbookPr
// date1904>) of the workbook part.
class WorkbookHandler : public XmlPartHandler {
public:
    void startElement(int ns, std::string_view name, Attributes attributes) override {
        if (ns != XmlNamespace::Spreadsheet && ns != XmlNamespace::Other)
            return;
        if (name == "sheet") {
            ListedSheet sheet;
            sheet.name = text(value(attributes, XmlNamespace::Other, "name"));
            sheet.relationship = text(value(attributes, XmlNamespace::OfficeRelationships, "id"));
            const std::string_view state = value(attributes, XmlNamespace::Other, "state");
            sheet.hidden = state == "hidden" || state == "veryHidden";
            sheets.append(sheet);
        } else if (name == "workbookPr") {
            const std::string_view system = value(attributes, XmlNamespace::Other, "date1904");
            from1904 = system == "1" || system == "true";
        }
    }
    void endElement(int, std::string_view) override {}
    void characters(std::string_view) override {}

    QList<ListedSheet> sheets;
    bool from1904 = false;

private:
    static QString text(std::string_view v) {
        return QString::fromUtf8(v.data(), qsizetype(v.size()));
    }
};

std::string utf8(const QString& text) {
    return text.toStdString();
}

} // namespace

QString XlsxWorkbook::workbookPart(const ZipArchive& archive, const std::atomic<bool>* stop) {
    const XlsxRelationships package = XlsxRelationships::read(archive, QString(), stop);
    if (const auto* document = package.firstOfType(QStringLiteral("officeDocument")))
        return document->part;
    return archive.find("xl/workbook.xml") ? QStringLiteral("xl/workbook.xml") : QString();
}

XlsxWorkbook::XlsxWorkbook(std::shared_ptr<const ZipArchive> archive, const std::atomic<bool>* stop)
    : m_archive(std::move(archive)), m_stop(stop) {
    const QString part = workbookPart(*m_archive, m_stop);
    WorkbookHandler handler;
    if (part.isEmpty() || !PackagePart::read(*m_archive, utf8(part), handler, m_stop))
        throw WorkbookError::damaged(QStringLiteral("the workbook part is missing"));
    m_from1904 = handler.from1904;
    const XlsxRelationships relationships = XlsxRelationships::read(*m_archive, part, m_stop);
    for (const ListedSheet& listed : handler.sheets) {
        // Chart sheets and the like hold no cells.
        const auto* target = relationships.byId(listed.relationship);
        if (!target || target->type != QLatin1String("worksheet") || target->part.isEmpty())
            continue;
        m_sheets.push_back({{listed.name, listed.hidden}, utf8(target->part)});
    }
    if (const auto* styles = relationships.firstOfType(QStringLiteral("styles")))
        m_stylesPart = utf8(styles->part);
    if (const auto* strings = relationships.firstOfType(QStringLiteral("sharedStrings")))
        m_stringsPart = utf8(strings->part);
}

QList<SheetInfo> XlsxWorkbook::sheets() {
    QList<SheetInfo> infos;
    for (const Sheet& sheet : m_sheets)
        infos.append(sheet.info);
    return infos;
}

std::unique_ptr<SheetReader> XlsxWorkbook::readSheet(const QString& name) {
    const QString wanted = name.isEmpty() ? firstVisible(sheets()) : name;
    for (const Sheet& sheet : m_sheets) {
        if (sheet.info.name != wanted || wanted.isEmpty())
            continue;
        XlsxSheetReader::Setup setup;
        setup.archive = m_archive;
        setup.part = sheet.part;
        setup.strings = std::make_shared<XlsxSharedStrings>(m_archive, m_stringsPart, m_stop);
        setup.styles = XlsxStyles::read(*m_archive, m_stylesPart, m_stop);
        setup.from1904 = m_from1904;
        setup.stop = m_stop;
        return std::make_unique<XlsxSheetReader>(std::move(setup));
    }
    if (m_sheets.empty())
        throw WorkbookError(WorkbookError::Kind::NoSheets,
                            QStringLiteral("The workbook holds no sheet with cells."));
    throw WorkbookError(WorkbookError::Kind::NoSuchSheet,
                        QStringLiteral("The workbook has no sheet named \"%1\".").arg(name));
}
