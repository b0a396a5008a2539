#pragma once

#include "platform/component/Component.h"

#include <QString>

// The component factory. Names are matched without regard to letter case.
// A name nobody registered, or a maker that gives nothing or throws, gives
// null: the caller treats that as the component being missing.
ComponentPtr CreateObject(const QString& name);

template <class T> std::shared_ptr<T> CreateObjectAs(const QString& name) {
    return std::dynamic_pointer_cast<T>(CreateObject(name));
}

// Registers the maker for a name and gives back the one it replaced (empty
// when there was none). Registering an empty maker removes the name.
ComponentMaker RegisterComponent(const QString& name, ComponentMaker maker);
