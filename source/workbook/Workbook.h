#pragma once

#include "source/workbook/SheetReader.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>

struct SheetInfo {
    QString name;
    bool hidden = false;
};

// An .xlsx or .ods workbook, opened to read its sheets one row at a time.
// Everything that goes wrong is thrown as WorkbookError, with the words the
// user is shown.
class Workbook {
public:
    virtual ~Workbook() = default;

    // Opens the workbook at path, whatever its name, by what its content is.
    // stop, where given, must outlive the workbook and its readers; once it
    // is set, reading ends with WorkbookError (Stopped).
    static std::unique_ptr<Workbook> open(const QString& path,
                                          const std::atomic<bool>* stop = nullptr);

    // The sheets in the workbook's order. For an .ods this reads its content.
    virtual QList<SheetInfo> sheets() = 0;
    // The rows of the sheet of that name; with no name, of the first visible
    // sheet. Throws WorkbookError (NoSuchSheet) when there is no such sheet.
    virtual std::unique_ptr<SheetReader> readSheet(const QString& name) = 0;

    // The first visible sheet of a list; empty for none.
    static QString firstVisible(const QList<SheetInfo>& sheets);

    // Whether the file at path is to be read as a workbook: its content is
    // an .xlsx, .xlsm or .ods workbook, or one that cannot be read but is
    // plainly meant as one (encrypted with a password, the binary .xls or
    // .xlsb format, a damaged package). Any other file is not. Reads the
    // file's first bytes and, of a zip, its directory; never throws.
    static bool recognise(const QString& path);
};
