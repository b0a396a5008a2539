#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// Small builders that give every page the same look.
namespace PageParts {
QLabel* title(QWidget* page, const QString& name, const QString& text);
QLabel* text(QWidget* page, const QString& name, const QString& text);
QPushButton* button(QWidget* page, const QString& name, const QString& caption);
// For a control whose caption does not say what it does ("..", "TAB"): the
// name a screen reader speaks, and a tooltip that also serves as its
// accessible description.
void explain(QWidget* control, const QString& accessibleName, const QString& description);
// The TAB, CR and LF buttons that add their character to the separators of
// `what` ("the row separators", "the column separators").
void explainSeparatorButtons(QWidget* tab, QWidget* cr, QWidget* lf, const QString& what);
} // namespace PageParts
