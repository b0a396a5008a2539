#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

// The workbooks of the spreadsheet tests, written into a folder by
// make_workbooks.py (openpyxl, odfpy and xlwt, run by Debian's python3):
// receivers.xlsx and receivers.ods hold the same list, the others the bad
// inputs the reader refuses. Gives the error output, empty when all went well.
inline QString makeWorkbooks(const QString& folder) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(LETTERLOOM_MAKE_WORKBOOKS), folder});
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        return QString::fromUtf8(python.readAllStandardError()) + python.errorString();
    return QString();
}
