#pragma once

#include "source/workbook/Workbook.h"

#include <QList>
#include <QString>

#include <atomic>

// What page 1 needs to know of a chosen file: whether it is read as a
// workbook, and then its sheets, or why they cannot be listed.
struct SheetList {
    bool workbook = false;
    QList<SheetInfo> sheets;
    QString problem; // in words for the user; empty when the sheets are listed

    // Reads the file at path (its first bytes, and of a workbook its sheet
    // list); stop, once set, ends the reading early. Never throws.
    static SheetList read(const QString& path, const std::atomic<bool>* stop = nullptr);
};
