#include "source/workbook/WorkbookError.h"

WorkbookError::WorkbookError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}

WorkbookError WorkbookError::damaged(const QString& detail) {
    return WorkbookError(Kind::Damaged,
                         QStringLiteral("The workbook is damaged or incomplete (%1).").arg(detail));
}

WorkbookError WorkbookError::encrypted() {
    return WorkbookError(Kind::Encrypted,
                         QStringLiteral("The workbook is protected with a password, so its "
                                        "content cannot be read. Open it in your spreadsheet "
                                        "program, save a copy without the password, and choose "
                                        "that copy."));
}

WorkbookError WorkbookError::legacyFormat() {
    return WorkbookError(Kind::LegacyFormat,
                         QStringLiteral("The workbook is in the older Excel format (.xls), which "
                                        "Letterloom does not read. Open it in your spreadsheet "
                                        "program and save it as .xlsx or .ods."));
}

WorkbookError WorkbookError::binaryFormat() {
    return WorkbookError(Kind::BinaryFormat,
                         QStringLiteral("The workbook is in the binary Excel format (.xlsb), "
                                        "which Letterloom does not read. Open it in your "
                                        "spreadsheet program and save it as .xlsx or .ods."));
}
