#pragma once

#include <QString>

#include <functional>
#include <memory>

// Base of every component the program creates by its registered name.
class Component {
public:
    virtual ~Component();
};

using ComponentPtr = std::shared_ptr<Component>;

// Makes one component; gives null when the component cannot work here.
using ComponentMaker = std::function<ComponentPtr()>;
