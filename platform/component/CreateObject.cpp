#include "platform/component/CreateObject.h"

#include <QHash>
#include <QMutex>

#include <exception>

Component::~Component() = default;

namespace {

struct Makers {
    QMutex mutex;
    QHash<QString, ComponentMaker> byName;
};

Makers& makers() {
    static Makers instance;
    return instance;
}

} // namespace

ComponentPtr CreateObject(const QString& name, QString* reason) {
    if (reason)
        reason->clear();
    ComponentMaker maker;
    {
        QMutexLocker lock(&makers().mutex);
        maker = makers().byName.value(name.toLower());
    }
    if (!maker)
        return nullptr;
    try {
        return maker();
    } catch (const std::exception& e) {
        if (reason)
            *reason = QString::fromStdString(e.what());
        return nullptr;
    }
}

ComponentMaker RegisterComponent(const QString& name, ComponentMaker maker) {
    QMutexLocker lock(&makers().mutex);
    const QString key = name.toLower();
    ComponentMaker previous = makers().byName.take(key);
    if (maker)
        makers().byName.insert(key, std::move(maker));
    return previous;
}
