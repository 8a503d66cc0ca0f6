#pragma once
// GLib's objects and memory held by std::unique_ptr, each freeing or unreferencing what it holds.
// Include before any Qt header: Qt's keyword macros (signals, slots) break GLib's declarations.
#include <glib-object.h>
#include <memory>

namespace platform {

struct GFree {
    void operator()(const void* p) const noexcept { g_free(const_cast<void*>(p)); }
};
struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
// A list of objects, each holding a reference.
struct GObjectListFree {
    void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GObjectList = std::unique_ptr<GList, GObjectListFree>;

} // namespace platform
