#pragma once

// GLib headers name a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <glib-object.h>
#pragma pop_macro("signals")

#include <memory>

// Owns one reference to a GObject and drops it on destruction.
template <typename T> struct GObjectUnref {
    void operator()(T* object) const {
        if (object)
            g_object_unref(object);
    }
};

template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Takes over a reference the caller already owns (a *_new() result).
template <typename T> GObjectPtr<T> adoptGObject(T* object) {
    return GObjectPtr<T>(object);
}
