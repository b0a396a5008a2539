#pragma once

#include <QList>
#include <QStringList>

class QWidget;

// Names of the top-level windows that are still open, for a test's
// cleanup() to check that nothing leaked. Deletes pending objects first.
QStringList leakedTopLevelWindows();

// The controls of a window that a user meets: buttons, fields, lists and
// labels, shown, and not the parts of other controls (a drop-down's list, a
// list's header).
QList<QWidget*> shownControls(QWidget& window);

// The objectNames of the shown controls of a window for which Qt's
// accessibility interface reports no name, so a screen reader has nothing
// to say for them.
QStringList unnamedControls(QWidget& window);
