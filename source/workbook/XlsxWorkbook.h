#pragma once

#include "source/workbook/Workbook.h"

#include <string>
#include <vector>

class ZipArchive;

// An .xlsx (or .xlsm) workbook: its workbook part names the sheets, and its
// relationships lead to each worksheet, the styles and the shared strings.
class XlsxWorkbook : public Workbook {
public:
    // Reads the package's relationships and the workbook part. Throws
    // WorkbookError.
    XlsxWorkbook(std::shared_ptr<const ZipArchive> archive, const std::atomic<bool>* stop);

    QList<SheetInfo> sheets() override;
    std::unique_ptr<SheetReader> readSheet(const QString& name) override;

    // The workbook part of the package, or an empty name when there is none.
    static QString workbookPart(const ZipArchive& archive, const std::atomic<bool>* stop);

private:
    struct Sheet {
        SheetInfo info;
        std::string part;
    };

    std::shared_ptr<const ZipArchive> m_archive;
    const std::atomic<bool>* m_stop;
    std::vector<Sheet> m_sheets;
    bool m_from1904 = false;
    std::string m_stylesPart;
    std::string m_stringsPart;
};
