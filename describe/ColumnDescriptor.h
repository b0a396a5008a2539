#pragma once

#include "describe/ColumnRole.h"

#include <QString>

// One column of the receiver source as the preview list's header holds it.
struct ColumnDescriptor {
    int number = 0; // position from 1
    QString name;   // verbatim; the name used in placeholders
    bool isEMail = false;
    ColumnRole role = ColumnRole::None; // at most one column has each role
    // With the attachments role: the folder its files must lie in, chosen in
    // the column's dialog; empty takes the receiver file's folder.
    QString filesFolder;
};
