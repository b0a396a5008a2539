#pragma once

#include <QString>

#include <stdexcept>

// Why a workbook cannot be read, with the words the user is shown. Thrown by
// every part of the workbook reader; nothing else leaves it.
class WorkbookError : public std::runtime_error {
public:
    enum class Kind {
        Damaged,            // not a well-formed package or part, or cut short
        Encrypted,          // protected with a password to open
        LegacyFormat,       // the binary .xls format of older programs
        BinaryFormat,       // the binary .xlsb format
        ZipBomb,            // would unpack to more than the limits allow
        TooLarge,           // a sheet beyond 1,048,576 rows or 16,384 columns
        CellTooLarge,       // a cell beyond kMaxCellBytes, or a row beyond its limit
        EntityDeclarations, // XML with a document type declaration
        NoSuchSheet,        // the sheet asked for is not in the workbook
        NoSheets,           // the workbook holds no sheet with cells
        Unreadable,         // the file could not be opened or read
        Stopped,            // the reading was asked to stop
    };

    WorkbookError(Kind kind, const QString& message);

    Kind kind() const { return m_kind; }
    // The sentence for the user, without the file name.
    const QString& message() const { return m_message; }

    static WorkbookError damaged(const QString& detail);
    static WorkbookError encrypted();
    static WorkbookError legacyFormat();
    static WorkbookError binaryFormat();

private:
    Kind m_kind;
    QString m_message;
};
