#pragma once

#include "source/workbook/Workbook.h"

class ZipArchive;

// An .ods workbook: its sheets are the tables of its content part, which is
// read from its start for the list of sheets and for each sheet's rows.
class OdsWorkbook : public Workbook {
public:
    // Throws WorkbookError (Encrypted) when the package encrypts its parts.
    OdsWorkbook(std::shared_ptr<const ZipArchive> archive, const std::atomic<bool>* stop);

    QList<SheetInfo> sheets() override;
    std::unique_ptr<SheetReader> readSheet(const QString& name) override;

    // The package is an OpenDocument spreadsheet (its "mimetype" says so).
    static bool isSpreadsheet(const ZipArchive& archive);

private:
    std::shared_ptr<const ZipArchive> m_archive;
    const std::atomic<bool>* m_stop;
};
