#pragma once

#include "platform/component/CreateObject.h"

// Registers a maker under a component name while it lives and puts the
// previous one back afterwards. An empty maker makes the component missing.
class ComponentOverride {
public:
    ComponentOverride(QString name, ComponentMaker maker)
        : m_name(std::move(name)), m_previous(RegisterComponent(m_name, std::move(maker))) {}
    ~ComponentOverride() { RegisterComponent(m_name, std::move(m_previous)); }
    ComponentOverride(const ComponentOverride&) = delete;
    ComponentOverride& operator=(const ComponentOverride&) = delete;

    static ComponentOverride missing(const QString& name) { return {name, ComponentMaker()}; }

private:
    QString m_name;
    ComponentMaker m_previous;
};
