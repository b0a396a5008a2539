#include "wizard/PageParts.h"

#include <QLabel>
#include <QPushButton>

namespace PageParts {

QLabel* title(QWidget* page, const QString& name, const QString& text) {
    auto* label = new QLabel(text, page);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    label->setFont(font);
    return label;
}

QLabel* text(QWidget* page, const QString& name, const QString& text) {
    auto* label = new QLabel(text, page);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

QPushButton* button(QWidget* page, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, page);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

void explain(QWidget* control, const QString& accessibleName, const QString& description) {
    control->setAccessibleName(accessibleName);
    control->setAccessibleDescription(description);
    control->setToolTip(description);
}

} // namespace PageParts
