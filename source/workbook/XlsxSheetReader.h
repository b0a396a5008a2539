#pragma once

#include "source/workbook/SheetReader.h"
#include "source/workbook/SheetRows.h"
#include "source/workbook/XlsxStyles.h"

#include <atomic>
#include <memory>
#include <string>

class XlsxSharedStrings;
class XmlPartReader;
class ZipArchive;
class ZipEntryStream;

// The rows of one worksheet of an .xlsx workbook, read a piece at a time.
class XlsxSheetReader : public SheetReader {
public:
    struct Setup {
        std::shared_ptr<const ZipArchive> archive;
        std::string part;
        std::shared_ptr<XlsxSharedStrings> strings;
        XlsxStyles styles;
        bool from1904 = false;
        const std::atomic<bool>* stop = nullptr;
    };

    // Throws WorkbookError when the worksheet's part is missing or damaged.
    explicit XlsxSheetReader(Setup setup);
    ~XlsxSheetReader() override;

    double progress() const override;

protected:
    bool nextRaw(QStringList& row) override;

private:
    class Handler;

    Setup m_setup;
    SheetRows m_rows;
    std::unique_ptr<ZipEntryStream> m_stream;
    std::unique_ptr<Handler> m_handler;
    std::unique_ptr<XmlPartReader> m_reader;
};
