#include "WindowChecks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

QStringList leakedTopLevelWindows() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            names.append(w->objectName().isEmpty()
                             ? QString::fromLatin1(w->metaObject()->className())
                             : w->objectName());
    }
    return names;
}
