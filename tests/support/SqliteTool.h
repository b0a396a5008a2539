#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs SQL on a database file with the sqlite3 command-line tool: another
// program, with its own locks on the file. Gives what it printed, or a text
// starting with "failed:" when it did not run through.
inline QString sqliteTool(const QString& path, const QString& sql) {
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {path, sql});
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromLocal8Bit(tool.readAllStandardError()) +
               tool.errorString();
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}
