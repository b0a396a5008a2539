#include "source/workbook/Workbook.h"

#include "source/workbook/CompoundFile.h"
#include "source/workbook/OdsWorkbook.h"
#include "source/workbook/WorkbookError.h"
#include "source/workbook/XlsxWorkbook.h"
#include "source/workbook/ZipArchive.h"

#include <QFile>
#include <QFileInfo>

namespace {

enum class Package { Other, Xlsx, Xlsb, Ods };

QByteArray head(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// What kind of workbook a zip package is, from the names of its parts (and
// the content of an .ods's mimetype part).
Package packageOf(const ZipArchive& archive) {
    if (archive.find("[Content_Types].xml")) {
        for (const ZipArchive::Entry& entry : archive.entries()) {
            const QByteArray name = entry.name.toLower();
            if (name == "workbook.xml" || name.endsWith("/workbook.xml"))
                return Package::Xlsx;
            if (name == "workbook.bin" || name.endsWith("/workbook.bin"))
                return Package::Xlsb;
        }
    }
    try {
        if (OdsWorkbook::isSpreadsheet(archive))
            return Package::Ods;
    } catch (const WorkbookError&) {
        // A mimetype that cannot be read names nothing.
    }
    return Package::Other;
}

bool namedAsWorkbook(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm") ||
           suffix == QLatin1String("ods") || suffix == QLatin1String("xls") ||
           suffix == QLatin1String("xlsb");
}

// A compound file is a workbook when it holds the stream of a binary
// workbook, or the encrypted package of a newer one.
WorkbookError compoundFileError(const QStringList& names) {
    if (names.contains(QLatin1String("EncryptedPackage")) ||
        names.contains(QLatin1String("EncryptionInfo")))
        return WorkbookError::encrypted();
    if (names.contains(QLatin1String("Workbook")) || names.contains(QLatin1String("Book")))
        return WorkbookError::legacyFormat();
    return WorkbookError::damaged(QStringLiteral("a compound file that holds no workbook"));
}

} // namespace

QString Workbook::firstVisible(const QList<SheetInfo>& sheets) {
    for (const SheetInfo& sheet : sheets) {
        if (!sheet.hidden)
            return sheet.name;
    }
    return QString();
}

bool Workbook::recognise(const QString& path) {
    const QByteArray start = head(path);
    if (CompoundFile::hasSignature(start)) {
        const std::optional<QStringList> names = CompoundFile::entryNames(path);
        if (!names)
            return namedAsWorkbook(path);
        return compoundFileError(*names).kind() != WorkbookError::Kind::Damaged;
    }
    if (!ZipArchive::looksLikeZip(start))
        return false;
    try {
        const ZipArchive archive(path);
        return packageOf(archive) != Package::Other;
    } catch (const WorkbookError&) {
        // The directory is lost: the first part's name (or the file's name)
        // tells what the package was meant to be.
        const QByteArray first = ZipArchive::firstEntryName(start);
        return first == "mimetype" || first == "[Content_Types].xml" || first.startsWith("xl/") ||
               namedAsWorkbook(path);
    }
}

std::unique_ptr<Workbook> Workbook::open(const QString& path, const std::atomic<bool>* stop) {
    const QByteArray start = head(path);
    if (start.isEmpty())
        throw WorkbookError(WorkbookError::Kind::Unreadable,
                            QStringLiteral("The file cannot be opened."));
    if (CompoundFile::hasSignature(start)) {
        const std::optional<QStringList> names = CompoundFile::entryNames(path);
        throw names ? compoundFileError(*names)
                    : WorkbookError::damaged(QStringLiteral("an unreadable compound file"));
    }
    if (!ZipArchive::looksLikeZip(start))
        throw WorkbookError::damaged(QStringLiteral("neither a zip package nor a compound file"));
    auto archive = std::make_shared<const ZipArchive>(path);
    archive->checkLimits();
    switch (packageOf(*archive)) {
    case Package::Xlsx:
        return std::make_unique<XlsxWorkbook>(archive, stop);
    case Package::Ods:
        return std::make_unique<OdsWorkbook>(archive, stop);
    case Package::Xlsb:
        throw WorkbookError::binaryFormat();
    case Package::Other:
        break;
    }
    throw WorkbookError::damaged(QStringLiteral("a zip that holds no .xlsx or .ods workbook"));
}
