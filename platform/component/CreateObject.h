#pragma once

#include "platform/component/Component.h"

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

// Thrown by a maker whose component cannot work here, with the reason for
// the user (a mailbox that cannot be written, a registry file that does not
// parse).
class ComponentUnavailable : public std::runtime_error {
public:
    explicit ComponentUnavailable(const QString& reason)
        : std::runtime_error(reason.toStdString()) {}
};

// The component factory. Names are matched without regard to letter case.
// A name nobody registered, or a maker that gives nothing or throws, gives
// null: the caller treats that as the component being missing. reason, when
// given, gets what the maker threw, or is cleared.
ComponentPtr CreateObject(const QString& name, QString* reason = nullptr);

template <class T> std::shared_ptr<T> CreateObjectAs(const QString& name) {
    return std::dynamic_pointer_cast<T>(CreateObject(name));
}

// A maker that creates the component registered under name afresh on every
// call, for the program start to hand to the code that uses the component;
// it gives null where CreateObjectAs does.
template <class T> std::function<std::shared_ptr<T>()> MakerByName(QString name) {
    return [name = std::move(name)] {
        return CreateObjectAs<T>(name);
    };
}

// Registers the maker for a name and gives back the one it replaced (empty
// when there was none). Registering an empty maker removes the name.
ComponentMaker RegisterComponent(const QString& name, ComponentMaker maker);
