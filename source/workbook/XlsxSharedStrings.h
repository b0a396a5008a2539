#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class XmlPartReader;
class ZipArchive;
class ZipEntryStream;

// The shared strings of an .xlsx workbook, read only as far as the cells
// asked for so far need: workbooks list them in the order of first use, so
// the first rows of a sheet need only the first strings. What was read is
// kept in one block of UTF-8.
class XlsxSharedStrings {
public:
    // The part of that name; an empty name or a missing part holds none.
    XlsxSharedStrings(std::shared_ptr<const ZipArchive> archive, const std::string& part,
                      const std::atomic<bool>* stop);
    ~XlsxSharedStrings();
    XlsxSharedStrings(const XlsxSharedStrings&) = delete;
    XlsxSharedStrings& operator=(const XlsxSharedStrings&) = delete;

    // The string of that index. Throws WorkbookError (Damaged) when the
    // workbook has no string of that index.
    QString text(quint64 index);

private:
    class Handler;

    std::shared_ptr<const ZipArchive> m_archive;
    std::unique_ptr<ZipEntryStream> m_stream;
    std::unique_ptr<Handler> m_handler;
    std::unique_ptr<XmlPartReader> m_reader;
    std::string m_text;         // every string read, one after the other
    std::vector<size_t> m_ends; // where each string ends in m_text
};
