#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

// The error clsRegistry raises: a number, a source ("<program>.cRegistry")
// and a description. It is thrown as an exception; callers that run inside
// event handlers catch it and turn it into their own message.
class RegistryError : public std::runtime_error {
public:
    RegistryError(std::int32_t number, QString description);

    std::int32_t number() const { return m_number; }
    const QString& source() const { return m_source; }
    const QString& description() const { return m_description; }

    // The program's executable name without its extension and ".cRegistry".
    static QString errorSource();

private:
    std::int32_t m_number;
    QString m_source;
    QString m_description;
};
