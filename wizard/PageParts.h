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
} // namespace PageParts
