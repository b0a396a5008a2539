#pragma once

#include <QString>

#include <functional>

class QWidget;

// Shows every window of the wizard in turn, each on its own and laid out:
// the main window on each of its six pages (walked on fake steps), the column
// dialog, the row separator dialog, the connection string builder (with the
// machine's ODBC drivers), the preparation dialog and the busy window. visit gets the window and what it is, for messages.
void visitWizardWindows(const std::function<void(QWidget& window, const QString& what)>& visit);

