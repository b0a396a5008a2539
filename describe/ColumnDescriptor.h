#pragma once

#include <QString>

// One column of the receiver source as the preview list's header holds it.
struct ColumnDescriptor {
    int number = 0; // position from 1
    QString name;   // the header text, verbatim; the name used in placeholders
    bool isEMail = false;
};
