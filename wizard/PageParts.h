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
} // namespace PageParts
