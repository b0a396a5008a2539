#pragma once

#include <QString>

// One folder of the mailbox as the folder list shows it.
struct FolderInfo {
    qint16 number = 0;
    QString name;
    int count = 0;
};
