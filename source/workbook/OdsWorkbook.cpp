#include "source/workbook/OdsWorkbook.h"

#include "source/workbook/OdsContentHandler.h"
#include "source/workbook/PackagePart.h"
#include "source/workbook/WorkbookError.h"
#include "source/workbook/XmlNamespace.h"
#include "source/workbook/XmlPartReader.h"
#include "source/workbook/ZipArchive.h"
#include "source/workbook/ZipEntryStream.h"

namespace {

constexpr std::string_view kContent = "content.xml";
constexpr quint64 kMaxMimetype = 256;

// Finds whether the manifest lists encryption data for any part.
class ManifestHandler : public XmlPartHandler {
public:
    void startElement(int ns, std::string_view name, Attributes) override {
        if (ns == XmlNamespace::Manifest && name == "encryption-data")
            encrypted = true;
    }
    void endElement(int, std::string_view) override {}
    void characters(std::string_view) override {}
    bool encrypted = false;
};

// The rows of one table of the content part.
class OdsSheetReader : public SheetReader {
public:
    OdsSheetReader(std::shared_ptr<const ZipArchive> archive, const QString& name,
                   const std::atomic<bool>* stop)
        : m_archive(std::move(archive)), m_name(name), m_handler(name, &m_rows) {
        const ZipArchive::Entry* entry = m_archive->find(kContent);
        if (!entry)
            throw WorkbookError::damaged(QStringLiteral("the content part is missing"));
        m_stream = std::make_unique<ZipEntryStream>(*m_archive, *entry);
        m_reader = std::make_unique<XmlPartReader>(*m_stream, m_handler,
                                                   QString::fromUtf8(entry->name), stop);
        // Reads up to the table's first rows, so that a missing table is
        // told at once.
        while (!m_handler.found() && m_reader->step()) {
        }
        if (!m_handler.found()) {
            if (m_name.isEmpty())
                throw WorkbookError(WorkbookError::Kind::NoSheets,
                                    QStringLiteral("The workbook holds no visible sheet."));
            throw WorkbookError(
                WorkbookError::Kind::NoSuchSheet,
                QStringLiteral("The workbook has no sheet named \"%1\".").arg(m_name));
        }
    }

    double progress() const override { return m_reader->progress(); }

protected:
    bool nextRaw(QStringList& row) override {
        while (!m_rows.take(row)) {
            if (!m_reader->step() && m_rows.empty())
                return false;
        }
        return true;
    }

private:
    std::shared_ptr<const ZipArchive> m_archive;
    QString m_name;
    SheetRows m_rows;
    OdsContentHandler m_handler;
    std::unique_ptr<ZipEntryStream> m_stream;
    std::unique_ptr<XmlPartReader> m_reader;
};

} // namespace

bool OdsWorkbook::isSpreadsheet(const ZipArchive& archive) {
    const ZipArchive::Entry* entry = archive.find("mimetype");
    if (!entry || entry->size > kMaxMimetype || entry->encrypted())
        return false;
    ZipEntryStream stream(archive, *entry);
    std::string type;
    while (stream.read(type, size_t(kMaxMimetype)) > 0) {
    }
    return type == "application/vnd.oasis.opendocument.spreadsheet" ||
           type == "application/vnd.oasis.opendocument.spreadsheet-template";
}

OdsWorkbook::OdsWorkbook(std::shared_ptr<const ZipArchive> archive, const std::atomic<bool>* stop)
    : m_archive(std::move(archive)), m_stop(stop) {
    for (const ZipArchive::Entry& entry : m_archive->entries()) {
        if (entry.encrypted())
            throw WorkbookError::encrypted();
    }
    ManifestHandler manifest;
    PackagePart::read(*m_archive, "META-INF/manifest.xml", manifest, m_stop);
    if (manifest.encrypted)
        throw WorkbookError::encrypted();
    if (!m_archive->find(kContent))
        throw WorkbookError::damaged(QStringLiteral("the content part is missing"));
}

QList<SheetInfo> OdsWorkbook::sheets() {
    OdsContentHandler handler;
    PackagePart::read(*m_archive, kContent, handler, m_stop);
    return handler.tables();
}

std::unique_ptr<SheetReader> OdsWorkbook::readSheet(const QString& name) {
    return std::make_unique<OdsSheetReader>(m_archive, name, m_stop);
}
