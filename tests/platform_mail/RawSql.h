#pragma once

#include <QFile>
#include <QString>
#include <QTest>

#include <sqlite3.h>

// Runs SQL on a database file outside the store, as another program would.
// Fails the current test when SQLite refuses it.
inline void rawSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}
