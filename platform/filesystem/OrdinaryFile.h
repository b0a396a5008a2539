#pragma once

#include <QFileInfo>
#include <QString>

#include <optional>

// Looks a file up as a file listing with the ordinary attributes does: a
// regular file (a link counts when it leads to one) whose own name does not
// begin with "." is found; folders, hidden files, dangling links and other
// kinds of file are not. A name whose last part holds "*" or "?" is a
// pattern, and the first match in name order is found.
std::optional<QFileInfo> FindOrdinaryFile(const QString& name);
