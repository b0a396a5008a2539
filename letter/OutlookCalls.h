#pragma once

#include "letter/Outlook.h"

#include <memory>

// Small helpers for the program's operations on the mail application: an
// object the application did not give counts as a failed call.
namespace outlook {

template <class T> std::shared_ptr<T> Required(std::shared_ptr<T> object) {
    if (!object)
        throw Error("The mail application gave no object.");
    return object;
}

// The MAPI namespace, fetched anew from the application.
std::shared_ptr<NameSpace> MapiNamespace(Application* application);
// A default folder through a fresh namespace.
std::shared_ptr<MAPIFolder> DefaultFolder(Application* application, qint16 folder);

} // namespace outlook
