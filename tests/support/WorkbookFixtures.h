#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

// The workbooks of the spreadsheet tests, written into a folder by
// make_workbooks.py (openpyxl, odfpy and xlwt, run by Debian's python3):
// receivers.xlsx and receivers.ods hold the same list, the others the bad
// inputs the reader refuses. With listRows, only list.xlsx and list.ods, of
// that many receivers on listSheets sheets (see write_list). Gives the error
// output, empty when all went well.
inline QString makeWorkbooks(const QString& folder, int listRows = 0, int listSheets = 1) {
    QStringList arguments{QStringLiteral(LETTERLOOM_MAKE_WORKBOOKS), folder};
    if (listRows > 0)
        arguments << QStringLiteral("list") << QString::number(listRows)
                  << QString::number(listSheets);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        return QString::fromUtf8(python.readAllStandardError()) + python.errorString();
    return QString();
}
