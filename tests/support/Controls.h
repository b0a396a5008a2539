#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

// A control of a window found by its objectName; a test that names a control
// the window does not have stops at once with its name.
template <class T> T* control(const QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}
