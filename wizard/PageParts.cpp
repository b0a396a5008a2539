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

void explainSeparatorButtons(QWidget* tab, QWidget* cr, QWidget* lf, const QString& what) {
    explain(tab, QStringLiteral("Add tab"), QStringLiteral("Add a tab ([tab]) to %1").arg(what));
    explain(cr, QStringLiteral("Add carriage return"),
            QStringLiteral("Add a carriage return ([cr]) to %1").arg(what));
    explain(lf, QStringLiteral("Add line feed"),
            QStringLiteral("Add a line feed ([lf]) to %1").arg(what));
}

} // namespace PageParts
